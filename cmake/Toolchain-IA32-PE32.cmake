# SPDX-License-Identifier: BSD-2-Clause-Patent
# Cross build of the firmware image: clang for 32-bit x86 in the PE/COFF object format, lld-link.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER clang++)
set(TARNVALE_IMAGE_TARGET i686-unknown-windows-msvc)
set(CMAKE_CXX_FLAGS_INIT "--target=${TARNVALE_IMAGE_TARGET}")
# Nothing links through CMake's own rules here; the image link is an explicit lld-link step.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
find_program(TARNVALE_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
