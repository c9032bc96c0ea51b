#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Sleep cycling: builds the default firmware (the listener, the module and the SMM driver inside Debian's OVMF)
# and takes it through N S3 wakes in one power-on with an OS side on top, printing each wake's verdict as it ends
# and a summary.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/default-firmware.sh

usage() {
  cat <<'USAGE'
Usage: scripts/soak.sh [N] [--os linux|stub] [--wake-by host|rtc] [--cpu MODEL] [--smp N] [--keep DIR] [--jobs N]

Builds the image preset, then takes build/image/OvmfTarnvale.fd through N S3 wakes (default: 1000) in one
power-on, with Debian's Linux (default) or this project's stub as the OS side, judging each wake from outside the
guest as soon as it ends: one line per wake, then the summary (wakes, faults, seconds per wake min / median / max).

  --os linux|stub   the OS side (default: linux)
  --wake-by W       host (QEMU's system_wakeup) or rtc (Linux's own alarm) (default: host)
  --cpu MODEL       QEMU's CPU model (default: max, which has RDRAND)
  --smp N           CPUs (default: 1)
  --keep DIR        keep every evidence file of the run in DIR
  --jobs N          build jobs (default: TARNVALE_JOBS, else the number of cores)
  --version         print the project's version
Exit status: 0 when every wake was sound, 1 when any fell short, 2 for a refused input.
USAGE
}

wakes=1000 os=linux passed=()
jobs=${TARNVALE_JOBS:-$(nproc)}
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) usage; exit 0 ;;
    --version) echo "soak.sh $(cat VERSION)"; exit 0 ;;
    --os) os=${2:?--os needs linux or stub}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    --wake-by|--cpu|--smp|--keep) passed+=("$1" "${2:?$1 needs a value}"); shift 2 ;;
    [0-9]*) wakes=$1; shift ;;
    *) echo "soak.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
tarnvale_soak_default_firmware "$os" --wakes "$wakes" "${passed[@]}"
