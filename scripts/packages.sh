# The Debian packages each command needs; sourced by the scripts.
HOST_PACKAGES=(cmake make g++ g++-multilib googletest python3)
IMAGE_PACKAGES=(cmake make clang lld binutils python3 python3-pefile)
Q35_PACKAGES=(qemu-system-x86)
