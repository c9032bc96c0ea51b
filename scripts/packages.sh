# The Debian packages each command needs; sourced by the scripts.
HOST_PACKAGES=(cmake make g++ g++-multilib googletest python3 python3-pefile)
SANITIZER_PACKAGES=(lib32asan8 lib32ubsan1)
ANALYSIS_PACKAGES=(clang-tidy cppcheck)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
IMAGE_PACKAGES=(cmake make clang lld binutils python3 python3-pefile uefitool-cli python3-matplotlib)
Q35_PACKAGES=(qemu-system-x86)
REPORT_PACKAGES=(gdb)  # the instruction count single-steps the ROM under QEMU
OVMF_PACKAGES=(ovmf-ia32 uefitool-cli qemu-system-x86)
