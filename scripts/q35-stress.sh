#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Stress for the emulated-machine cases (see usage below).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/options.sh
usage() {
  cat <<TEXT
usage: scripts/q35-stress.sh [--jobs N] [RUNS] | --help | --version

Stress for the emulated-machine cases: builds the image preset, then runs 'ctest --preset image -R q35 -j8'
RUNS times in a row (default 50) while clean rebuilds of the host-64 preset, 8 jobs at once, load the machine
beside them, and ends with one line, 'q35 stress: N of RUNS runs failed'. The log of every failing run is
kept and named. The load and the cases keep their 8 jobs whatever --jobs says: they are the stress.

  --jobs N   build the image preset with N jobs at once; default TARNVALE_JOBS, else the number of cores
             ($(nproc) here)
  --help     print this text
  --version  print the project's version
TEXT
}
tarnvale_options usage "$@"
set -- "${TARNVALE_ARGS[@]}"
runs=${1:-50}
[[ $runs =~ ^[1-9][0-9]*$ ]] || tarnvale_usage_error "RUNS '$runs' is not a whole number above 0"
shift || true
tarnvale_no_arguments "$@"
source scripts/packages.sh
bash scripts/setup.sh "${HOST_PACKAGES[@]}" "${IMAGE_PACKAGES[@]}" "${Q35_PACKAGES[@]}"
cmake --preset image >/dev/null
cmake --build --preset image -j "$jobs" >/dev/null
cmake --preset host-64 >/dev/null

# The load: its own session, so that the whole build tree of processes stops with it.
setsid bash -c 'while :; do cmake --build --preset host-64 --clean-first -j 8 >/dev/null 2>&1; done' &
load=$!
trap 'kill -- -"$load" 2>/dev/null || true' EXIT

logs=$(mktemp -d)
failed=0
for run in $(seq "$runs"); do
  if ! ctest --preset image -R q35 -j 8 >"$logs/run-$run.log" 2>&1; then
    failed=$((failed + 1))
    echo "run $run failed: $(grep -E '\*\*\*Failed|Timeout' "$logs/run-$run.log" | awk '{print $4}' | tr '\n' ' ')"
    echo "  log: $logs/run-$run.log"
  else
    rm -f "$logs/run-$run.log"
  fi
done
echo "q35 stress: $failed of $runs runs failed"
[ "$failed" -eq 0 ]
