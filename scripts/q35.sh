#!/usr/bin/env bash
# The stand-in platform: build the firmware image and the Q35 ROM, then run a real S3 cycle on the
# emulated machine with this project's own PEI stand-in, and show the console, QEMU's evidence of
# port 0xB2 and the summary.
# Options go to the driver: --debug-mode N, --boot-mode N, --notify-status N, --keep DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/setup.sh "${IMAGE_PACKAGES[@]}" "${Q35_PACKAGES[@]}"
cmake --preset image >/dev/null
cmake --build --preset image >/dev/null
exec /usr/bin/python3 Platform/Q35/run_q35.py --rom build/image/TarnvaleQ35.rom "$@"
