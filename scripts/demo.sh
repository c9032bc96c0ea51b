#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The main job: builds the module's firmware file and the nonce-restore SMM driver, puts them and the status-code
# listener into Debian's OVMF for IA-32, and boots Debian's own Linux on it through three real S3 wakes in one
# power-on. Prints the cold boot's line, one verdict line per wake as it ends (the module's 0xFB, SMM's restore,
# what Linux found), then one summary line; exits 1 when any wake falls short.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/default-firmware.sh

usage() {
  cat <<'USAGE'
Usage: scripts/demo.sh [--wakes N] [--os linux|stub] [--wake-by host|rtc] [--cpu MODEL] [--smp N] [--keep DIR]
                       [--jobs N]

Builds the image preset (installing the Debian packages it needs, fetching the firmware and the kernel it only
boots into build/debian-packages), then boots the default firmware, build/image/OvmfTarnvale.fd, with Debian's
Linux on top (or this project's stub OS side) through N S3 wakes in one power-on, judging each wake from outside
the guest as it ends.

  --wakes N         S3 wakes in the one power-on (default: 3)
  --os linux|stub   the OS side (default: linux)
  --wake-by W       who wakes the machine: host (QEMU's system_wakeup) or rtc (Linux's own alarm) (default: host)
  --cpu MODEL       QEMU's CPU model (default: max, which has RDRAND)
  --smp N           CPUs (default: 1)
  --keep DIR        keep every evidence file of the run in DIR
  --jobs N          build jobs (default: TARNVALE_JOBS, else the number of cores)
  --version         print the project's version
Exit status: 0 when the cold boot and every wake were sound, 1 when any fell short, 2 for a refused input.
USAGE
}

wakes=3 os=linux cpu=max passed=()
jobs=${TARNVALE_JOBS:-$(nproc)}
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) usage; exit 0 ;;
    --version) echo "demo.sh $(cat VERSION)"; exit 0 ;;
    --wakes) wakes=${2:?--wakes needs a number}; shift 2 ;;
    --os) os=${2:?--os needs linux or stub}; shift 2 ;;
    --cpu) cpu=${2:?--cpu needs a model}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    --wake-by|--smp|--keep) passed+=("$1" "${2:?$1 needs a value}"); shift 2 ;;
    *) echo "demo.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
tarnvale_soak_default_firmware "$os" --wakes "$wakes" --cpu "$cpu" "${passed[@]}"
