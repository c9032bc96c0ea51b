#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# A longer fuzz campaign (see usage below).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/options.sh
usage() {
  cat <<TEXT
usage: scripts/fuzz-long.sh [--jobs N] [SECONDS] | --help | --version

A longer fuzz campaign: installs the Debian packages it misses, builds the fuzz preset, then runs every
libFuzzer target for SECONDS (default 600), side by side, and prints the executions each made. New inputs go
to build/fuzz/fuzz/<target>/corpus, crashes to .../artifacts; a finding is reproduced with
build/fuzz/bin/<target> <crash file>. The exit status is 0 only when no target found anything.

  --jobs N   build with N jobs at once; default TARNVALE_JOBS, else the number of cores ($(nproc) here)
  --help     print this text
  --version  print the project's version
TEXT
}
tarnvale_options usage "$@"
set -- "${TARNVALE_ARGS[@]}"
seconds=${1:-600}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || tarnvale_usage_error "SECONDS '$seconds' is not a whole number above 0"
shift || true
tarnvale_no_arguments "$@"
source scripts/packages.sh
bash scripts/setup.sh "${HOST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" >/dev/null
targets=(FuzzDebugRecord FuzzStatusCode FuzzCopyMemory FuzzDebugRecordRenderer FuzzPeiDispatcher)
pids=()
for target in "${targets[@]}"; do
  corpus=$(find Test -type d -path "*/Fuzz/corpus/$target")
  work=build/fuzz/fuzz/$target
  mkdir -p "$work/corpus" "$work/artifacts"
  build/fuzz/bin/$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$corpus" >"$work/long.log" 2>&1 &
  pids+=($!)
done
status=0
for index in "${!targets[@]}"; do
  wait "${pids[$index]}" || status=1
  log=build/fuzz/fuzz/${targets[$index]}/long.log
  echo "== ${targets[$index]}: $(grep -E '^Done [0-9]+ runs' "$log" || echo 'no final line')"
  grep -E 'ERROR|SUMMARY|Test unit written' "$log" || true
done
exit "$status"
