#!/bin/sh
# Checks that a binary needs (NEEDED in its dynamic section) only the C and C++ runtime, a
# sanitizer runtime, and the libraries the given pattern allows: a binary needs only what
# its own code uses.
# usage: check_needed.sh BINARY [ALLOWED_ERE]
#   ALLOWED_ERE: an extended regular expression that a whole library name must match.
set -eu
usage="usage: check_needed.sh BINARY [ALLOWED_ERE]"
wrong=""
case ${1-} in
  --help) echo "$usage"; exit 0 ;;
  -*) wrong="unknown option \"$1\"" ;;
  "") wrong="BINARY is missing" ;;
esac
[ $# -gt 2 ] && wrong="unexpected argument \"$3\""
if [ -n "$wrong" ]; then
  printf 'check_needed.sh: %s\n%s\n' "$wrong" "$usage" >&2
  exit 2
fi
runtime='libc\.so\.[0-9]+|libm\.so\.[0-9]+|libstdc\+\+\.so\.[0-9]+|libgcc_s\.so\.[0-9]+'
runtime="$runtime"'|ld-linux[-a-z0-9_]*\.so\.[0-9]+|libclang_rt\.[a-z_]+-[a-z0-9_]+\.so'
runtime="$runtime"'|lib(a|t|ub)san\.so\.[0-9]+'
allowed="$runtime${2:+|$2}"
needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ -z "$needed" ]; then
  echo "no NEEDED entries read from $1"
  exit 1
fi
unexpected=$(printf '%s\n' "$needed" | grep -Ev "^($allowed)\$" || true)
if [ -n "$unexpected" ]; then
  echo "$1 needs libraries it should not:"
  printf '  %s\n' $unexpected
  echo "all it needs:"
  printf '  %s\n' $needed
  exit 1
fi
echo "$1 needs only:" $needed
