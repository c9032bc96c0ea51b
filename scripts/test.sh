#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The whole suite (see usage below).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/options.sh
usage() {
  cat <<TEXT
usage: scripts/test.sh [--jobs N] [--help] [--version]

The whole suite: installs the Debian packages it misses (apt-get, as root or with sudo), then configures,
builds and runs every CTest preset in turn: host-64 and host-32 (the host suites at both widths, static
analysis), host-64-sanitize and host-32-sanitize (AddressSanitizer and UndefinedBehaviorSanitizer), image
(the firmware image and file checks, the Q35 and OVMF cases under QEMU) and fuzz (short libFuzzer runs).
Prints where the full logs go (build/test.log), then for each preset one line, 'host-64: N passed, N failed,
S s', after one line for each test that failed, naming it and the line of its output that says why. Ends with
one line, 'total: N passed, N failed'; the exit status is 0 only when nothing failed.

  --jobs N   build and test with N jobs at once; default TARNVALE_JOBS, else the number of cores ($(nproc)
             here). The image preset runs one case more than N at once: one of its cases mostly waits out
             deadlines with QEMU idle. The fuzz runs, which are bound by time (30 s each), all run at once
             whatever N is.
  --help     print this text
  --version  print the project's version
TEXT
}
tarnvale_options usage "$@"
tarnvale_no_arguments "${TARNVALE_ARGS[@]}"
source scripts/packages.sh
bash scripts/setup.sh "${HOST_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}" "${ANALYSIS_PACKAGES[@]}" \
  "${FUZZ_PACKAGES[@]}" "${IMAGE_PACKAGES[@]}" "${Q35_PACKAGES[@]}" "${OVMF_PACKAGES[@]}"

mkdir -p build
log=$PWD/build/test.log
: >"$log"
echo "test.sh: the full logs go to $log"
passed=0
failed=0
for preset in host-64 host-32 host-64-sanitize host-32-sanitize image fuzz; do
  started=$SECONDS
  echo "===== $preset: configure and build" >>"$log"
  # A preset that does not configure or build fails the suite once; the others still run.
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >>"$log" 2>&1; then
    why=$(sed -n '/===== '"$preset"': configure and build/,$p' "$log" | grep -m1 -E 'error|Error' || true)
    echo "  FAILED $preset: the configure or the build failed: ${why:-see the log}"
    echo "$preset: 0 passed, 1 failed, $((SECONDS - started)) s"
    failed=$((failed + 1))
    continue
  fi
  case $preset in
    image) test_jobs=$((jobs + 1)) ;;
    # The fuzz runs are bound by time, not by work: all at once (up to 16), so their 30 s each pass once.
    fuzz) test_jobs=16 ;;
    *) test_jobs=$jobs ;;
  esac
  output=$(mktemp)
  junit=$PWD/build/$preset/test-results.xml
  rm -f "$junit"
  echo "===== $preset: tests" >>"$log"
  status=0
  ctest --preset "$preset" -j "$test_jobs" --output-junit "$junit" >"$output" 2>&1 || status=$?
  cat "$output" >>"$log"
  summary=$(python3 scripts/ctest_summary.py "$preset" "$((SECONDS - started))" "$status" "$output" "$junit")
  rm -f "$output"
  echo "$summary"
  counts=$(tail -n 1 <<<"$summary")
  passed=$((passed + $(sed -E 's/^[^:]+: ([0-9]+) passed.*/\1/' <<<"$counts")))
  failed=$((failed + $(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$counts")))
done
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
