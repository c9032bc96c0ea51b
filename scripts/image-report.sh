#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The image's figures (see usage below).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/options.sh
usage() {
  cat <<TEXT
usage: scripts/image-report.sh [--jobs N] [--help] [--version]

Builds the firmware image, its firmware files and the Q35 ROM (the image preset), then prints the sizes (PE32
image, TE image and TE firmware file) and the stack figures against their goals, and the instructions the
module runs in the ROM on the emulated machine (debug mode 2, S3 resume), single-stepped under QEMU and gdb.
The stack figures are the most the code can reserve, counted from each root's entry stack pointer; the Q35
run's summary measures the same span on the machine.

  --jobs N   build with N jobs at once; default TARNVALE_JOBS, else the number of cores ($(nproc) here)
  --help     print this text
  --version  print the project's version
TEXT
}
tarnvale_options usage "$@"
tarnvale_no_arguments "${TARNVALE_ARGS[@]}"
source scripts/packages.sh
bash scripts/setup.sh "${IMAGE_PACKAGES[@]}" "${Q35_PACKAGES[@]}" "${REPORT_PACKAGES[@]}"
cmake --preset image >/dev/null
cmake --build --preset image -j "$jobs" >/dev/null
base=$(sed -n 's/^TARNVALE_IMAGE_BASE:STRING=//p' build/image/CMakeCache.txt)
report=Test/Pei/Tarnvale/TarnvalePeim/Image
/usr/bin/python3 "$report/image_report.py" build/image/TarnvalePeim.efi build/image/TarnvalePeim.map "$base" \
  --te-ffs build/image/TarnvalePeim.te.ffs
echo
/usr/bin/python3 "$report/instruction_count.py" build/image/TarnvaleQ35.rom \
  build/image/TarnvalePeim.efi build/image/TarnvalePeim.map --debug-mode 2
