#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The stand-in platform's S3 cycle (see usage below).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/options.sh
usage() {
  cat <<TEXT
usage: scripts/q35.sh [--jobs N] [DRIVER OPTIONS...] | --help | --version

The stand-in platform: installs the Debian packages it misses, builds the firmware image and the Q35 ROM (the
image preset), then runs a real S3 cycle on the emulated machine (QEMU) with this project's own PEI stand-in,
and shows the console, QEMU's evidence of port 0xB2 and the summary. The ROM's volume lies where
TARNVALE_FV_BASE put it (docs/settings.md).

  --jobs N   build with N jobs at once; default TARNVALE_JOBS, else the number of cores ($(nproc) here)
  --help     print this text and the driver's options
  --version  print the project's version
Every other option goes to the driver, Platform/Q35/run_q35.py (its --rom is given here):

$(/usr/bin/python3 Platform/Q35/run_q35.py --help 2>&1)
TEXT
}
tarnvale_options usage "$@"
source scripts/packages.sh
bash scripts/setup.sh "${IMAGE_PACKAGES[@]}" "${Q35_PACKAGES[@]}"
cmake --preset image >/dev/null
cmake --build --preset image -j "$jobs" >/dev/null
exec /usr/bin/python3 Platform/Q35/run_q35.py --rom build/image/TarnvaleQ35.rom "${TARNVALE_ARGS[@]}"
