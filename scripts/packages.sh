# SPDX-License-Identifier: BSD-2-Clause-Patent
# The Debian packages each command needs; sourced by the scripts.
HOST_PACKAGES=(cmake make g++ g++-multilib googletest libgtest-dev python3 python3-pefile)
SANITIZER_PACKAGES=(lib32asan8 lib32ubsan1)
ANALYSIS_PACKAGES=(clang-tidy cppcheck)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# g++, cpio: the Linux guest; python3-matplotlib: Tools/make_pictures.py, whose test is in the image preset
IMAGE_PACKAGES=(cmake make clang lld binutils python3 python3-pefile uefitool-cli g++ cpio python3-matplotlib)
Q35_PACKAGES=(qemu-system-x86)
REPORT_PACKAGES=(gdb)  # the instruction count single-steps the ROM under QEMU
# Debian's OVMF, the kernel and busybox are only booted: Platform/Emulator/debian_packages.py fetches them into
# build/debian-packages (apt-get download, dpkg-deb and tar, which every Debian has) instead of installing them.
OVMF_PACKAGES=(uefitool-cli qemu-system-x86)
