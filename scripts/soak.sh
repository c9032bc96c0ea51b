#!/usr/bin/env bash
# Sleep cycling: builds the default firmware (the listener, the module and the SMM driver inside Debian's OVMF)
# and takes it through N S3 wakes in one power-on, one judged line per wake and a summary. N defaults to 1000.
# Options after N go to Platform/Ovmf/soak_ovmf.py (--cpu MODEL, --keep DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
wakes=${1:-1000}
shift || true
source scripts/packages.sh
bash scripts/setup.sh "${IMAGE_PACKAGES[@]}" "${OVMF_PACKAGES[@]}"
cmake --preset image >/dev/null
cmake --build --preset image >/dev/null
exec /usr/bin/python3 Platform/Ovmf/soak_ovmf.py --firmware build/image/OvmfTarnvale.fd \
  --trigger build/image/S3Trigger.efi --wakes "$wakes" "$@"
