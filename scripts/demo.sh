#!/usr/bin/env bash
# The main job: build the module's firmware file, put it and the status-code listener into Debian's
# OVMF for IA-32, and run that firmware through a cold boot, a real S3 suspend and the wake. Shows the
# module's messages as the listener rendered them inside the firmware, QEMU's evidence of port 0xB2
# and a summary line. Options go to the driver: --debug-mode N, --keep DIR, --timeout S.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/setup.sh "${IMAGE_PACKAGES[@]}" "${OVMF_PACKAGES[@]}"
cmake --preset image >/dev/null
cmake --build --preset image >/dev/null
exec /usr/bin/python3 Platform/Ovmf/run_ovmf.py --firmware build/image/OvmfTarnvale.fd \
  --trigger build/image/S3Trigger.efi "$@"
