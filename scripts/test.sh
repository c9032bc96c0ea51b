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
Ends with one line, 'total: N passed, N failed'; the exit status is 0 only when nothing failed.

  --jobs N   build and test with N jobs at once; default TARNVALE_JOBS, else the number of cores ($(nproc)
             here). The fuzz runs, which are bound by time (30 s each), all run at once whatever N is.
  --help     print this text
  --version  print the project's version
TEXT
}
tarnvale_options usage "$@"
tarnvale_no_arguments "${TARNVALE_ARGS[@]}"
source scripts/packages.sh
bash scripts/setup.sh "${HOST_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}" "${ANALYSIS_PACKAGES[@]}" \
  "${FUZZ_PACKAGES[@]}" "${IMAGE_PACKAGES[@]}" "${Q35_PACKAGES[@]}" "${OVMF_PACKAGES[@]}"

passed=0
failed=0
for preset in host-64 host-32 host-64-sanitize host-32-sanitize image fuzz; do
  echo "== $preset"
  # A preset that does not configure or build fails the suite once; the others still run.
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs" >/dev/null; }; then
    echo "== $preset: the configure or the build failed"
    failed=$((failed + 1))
    continue
  fi
  log=$(mktemp)
  status=0
  # The fuzz runs are bound by time, not by work: all at once (up to 16), whatever the jobs, so their 30 s each
  # pass once rather than once per batch.
  ctest --preset "$preset" -j "$([ "$preset" = fuzz ] && echo 16 || echo "$jobs")" | tee "$log" || status=$?
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" || true)
  rm -f "$log"
  total=0
  bad=0
  if [ -n "$line" ]; then
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  fi
  passed=$((passed + total - bad))
  # A preset whose tests failed without a count of their failures (a CTest error) still fails the suite once.
  if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
    bad=1
  fi
  failed=$((failed + bad))
done
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
