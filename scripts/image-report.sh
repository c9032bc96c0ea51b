#!/usr/bin/env bash
# Builds the firmware image and prints its size and stack figures.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/setup.sh "${IMAGE_PACKAGES[@]}"
cmake --preset image >/dev/null
cmake --build --preset image >/dev/null
base=$(sed -n 's/^TARNVALE_IMAGE_BASE:STRING=//p' build/image/CMakeCache.txt)
exec /usr/bin/python3 Test/Pei/Tarnvale/TarnvalePeim/Image/image_report.py \
  build/image/TarnvalePeim.efi build/image/TarnvalePeim.map "$base"
