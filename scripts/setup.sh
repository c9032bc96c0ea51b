#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Installs the Debian packages this project needs, only those missing (see usage below).
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  cat <<TEXT
usage: scripts/setup.sh PACKAGE... | --help | --version

Installs those of the Debian packages named that are not installed yet, through apt-get (as root, or with sudo),
and nothing else; every other script calls it with the packages it needs (scripts/packages.sh lists them).
Prints one line naming what it installs, or nothing when all are there.

  --help     print this text
  --version  print the project's version
TEXT
}
case ${1:-} in
  -h | --help) usage; exit 0 ;;
  --version) echo "setup.sh $(cat VERSION)"; exit 0 ;;
  -*) echo "setup.sh: unknown option '$1' (--help lists the options)" >&2; exit 2 ;;
esac

missing=()
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
