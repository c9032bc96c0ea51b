#!/usr/bin/env bash
# Builds the firmware image, its firmware files and the Q35 ROM; prints the sizes (PE32 image, TE image
# and TE firmware file) and stack figures against their goals, then the instructions the module runs
# in the ROM on the emulated machine (debug mode 2, S3 resume).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/setup.sh "${IMAGE_PACKAGES[@]}" "${Q35_PACKAGES[@]}" "${REPORT_PACKAGES[@]}"
cmake --preset image >/dev/null
cmake --build --preset image >/dev/null
base=$(sed -n 's/^TARNVALE_IMAGE_BASE:STRING=//p' build/image/CMakeCache.txt)
report=Test/Pei/Tarnvale/TarnvalePeim/Image
/usr/bin/python3 "$report/image_report.py" build/image/TarnvalePeim.efi build/image/TarnvalePeim.map "$base" \
  --te-ffs build/image/TarnvalePeim.te.ffs
echo
/usr/bin/python3 "$report/instruction_count.py" build/image/TarnvaleQ35.rom \
  build/image/TarnvalePeim.efi build/image/TarnvalePeim.map --debug-mode 2
