#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Runs one fuzz target with the given arguments; keeps libFuzzer's log in LOG and prints only its
# figures, or the whole log when the run fails. Usage: run_fuzz.sh LOG TARGET ARGS...
set -uo pipefail
log=$1
shift
"$@" >"$log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  cat "$log"
else
  grep -E '^Done [0-9]+ runs|stat::number_of_executed_units|stat::new_units_added|INFO: seed corpus' "$log"
fi
exit "$status"
