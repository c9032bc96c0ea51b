#!/usr/bin/env bash
# The main job: build the module's firmware file and the nonce-restore SMM driver, put them and the status-code
# listener into Debian's OVMF for IA-32, and run that firmware through a cold boot and three real S3 wakes in one
# power-on. Shows the module's messages as the listener rendered them inside the firmware on every boot, what the
# waking code found in the nonce page on every wake (the nonce's fingerprint, never the nonce), the SMM driver's
# lines, QEMU's evidence of port 0xB2 and a summary line. Options go to the driver and win over these defaults:
# --wakes N, --debug-mode N, --cpu MODEL, --keep DIR, --timeout S.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/setup.sh "${IMAGE_PACKAGES[@]}" "${OVMF_PACKAGES[@]}"
cmake --preset image >/dev/null
cmake --build --preset image >/dev/null
exec /usr/bin/python3 Platform/Ovmf/run_ovmf.py --firmware build/image/OvmfTarnvale.fd \
  --trigger build/image/S3Trigger.efi --wakes 3 --cpu max "$@"
