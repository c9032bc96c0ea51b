#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The host simulation (see usage below).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/options.sh
simulator=build/host-64/bin/tarnvale-sim
usage() {
  cat <<TEXT
usage: scripts/simulate.sh [--jobs N] [SIMULATOR OPTIONS...] | --help | --version

The host simulation: installs the Debian packages it misses, builds tarnvale-sim (the host-64 preset) and runs
one simulated PEI boot with it: the module's entry point, then End-of-PEI, on a simulated chipset and PEI
Foundation, printing every event.

  --jobs N   build with N jobs at once; default TARNVALE_JOBS, else the number of cores ($(nproc) here)
  --help     print this text, and the simulator's own options once it is built
  --version  print the project's version
Every other option goes to tarnvale-sim.
TEXT
  if [ -x "$simulator" ]; then
    echo
    "$simulator" --help
  else
    echo "Its options are listed here once it is built (any run of this script builds it)."
  fi
}
tarnvale_options usage "$@"
source scripts/packages.sh
bash scripts/setup.sh "${HOST_PACKAGES[@]}"
cmake --preset host-64 >/dev/null
cmake --build --preset host-64 --target tarnvale-sim -j "$jobs" >/dev/null
exec "$simulator" "${TARNVALE_ARGS[@]}"
