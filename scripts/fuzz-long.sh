#!/usr/bin/env bash
# A longer fuzz campaign: every target for SECONDS (default 600), side by side, then the executions
# each made. New inputs go to build/fuzz/fuzz/<target>/corpus, crashes to .../artifacts; a finding
# is reproduced with build/fuzz/bin/<target> <crash file>.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
source scripts/packages.sh
bash scripts/setup.sh "${HOST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null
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
