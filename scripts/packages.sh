# The Debian packages each command needs; sourced by the scripts.
HOST_PACKAGES=(cmake make g++ g++-multilib googletest python3)
