#!/usr/bin/env bash
# The host simulation: build and run one simulated PEI boot. Options go to tarnvale-sim.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/setup.sh "${HOST_PACKAGES[@]}"
cmake --preset host-64 >/dev/null
cmake --build --preset host-64 --target tarnvale-sim -j "$(nproc)" >/dev/null
exec build/host-64/bin/tarnvale-sim "$@"
