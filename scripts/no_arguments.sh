# Sourced by the scripts that take no arguments: no_arguments NAME USAGE "$@" answers --help
# with USAGE on standard output (exit 0) and refuses any other argument, naming it, with
# USAGE on standard error (exit 2). Without arguments it returns.
no_arguments() {
  local name=$1 usage=$2 wrong
  shift 2
  [ $# -eq 0 ] && return 0
  if [ "$1" = --help ]; then
    echo "$usage"
    exit 0
  fi
  case $1 in -*) wrong="unknown option" ;; *) wrong="unexpected argument" ;; esac
  echo "$name: $wrong \"$1\"" >&2
  echo "$usage" >&2
  exit 2
}
