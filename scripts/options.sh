# SPDX-License-Identifier: BSD-2-Clause-Patent
# What the project's scripts share, sourced from the project's root: --help, --version and the jobs setting.
#   tarnvale_options USAGE_FUNCTION "$@"
# calls USAGE_FUNCTION (which prints the script's usage) for --help or -h, prints the script's name and the project's version for --version, and exits 0;
# sets `jobs` from --jobs N (or --jobs=N), else TARNVALE_JOBS, else the number of cores, and refuses in one line
# (exit status 2) a value that is not a whole number above 0; leaves every other argument, in order, in
# TARNVALE_ARGS (all of them after a `--`).
tarnvale_options() {
  local usage_function=$1
  shift
  TARNVALE_ARGS=()
  jobs=${TARNVALE_JOBS:-$(nproc)}
  while [ $# -gt 0 ]; do
    case $1 in
      -h | --help) "$usage_function"; exit 0 ;;
      --version) echo "$(basename "$0") $(cat VERSION)"; exit 0 ;;
      --jobs) [ $# -ge 2 ] || tarnvale_usage_error "--jobs needs a number"; jobs=$2; shift 2 ;;
      --jobs=*) jobs=${1#--jobs=}; shift ;;
      --) shift; TARNVALE_ARGS+=("$@"); break ;;
      *) TARNVALE_ARGS+=("$1"); shift ;;
    esac
  done
  [[ $jobs =~ ^[1-9][0-9]*$ ]] ||
    tarnvale_usage_error "the jobs setting '$jobs' (--jobs or TARNVALE_JOBS) is not a whole number above 0"
}

# One line on stderr, exit status 2, as the project's commands answer a bad command line.
tarnvale_usage_error() {
  echo "$(basename "$0"): $1" >&2
  exit 2
}

# For a script that takes no other arguments.
tarnvale_no_arguments() {
  [ $# -eq 0 ] || tarnvale_usage_error "unknown argument '$1' (--help lists the options)"
}
