# SPDX-License-Identifier: BSD-2-Clause-Patent
# What demo.sh and soak.sh share, sourced from the project's root, with `jobs` set:
#   tarnvale_soak_default_firmware OS ARGUMENT...
# refuses in one line (exit status 2) an OS side that is not linux or stub; installs the packages the image preset
# needs, builds it with `jobs` jobs, then runs the soak driver on build/image/OvmfTarnvale.fd with that OS side and
# the ARGUMENTs, in place of the calling script.
tarnvale_soak_default_firmware() {
  local os=$1 side
  shift
  case $os in
    linux) side=(--os linux --initrd build/image/linux/initramfs.cpio.gz) ;;
    stub) side=(--os stub --trigger build/image/S3Trigger.efi) ;;
    *) echo "$(basename "$0"): --os is linux or stub, not $os" >&2; exit 2 ;;
  esac
  source scripts/packages.sh
  bash scripts/setup.sh "${IMAGE_PACKAGES[@]}" "${OVMF_PACKAGES[@]}"
  cmake --preset image >/dev/null
  cmake --build --preset image -j "$jobs" >/dev/null
  exec /usr/bin/python3 Platform/Ovmf/soak_ovmf.py --firmware build/image/OvmfTarnvale.fd "${side[@]}" "$@"
}
