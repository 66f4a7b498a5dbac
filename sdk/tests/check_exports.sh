#!/bin/sh
# The library's dynamic symbol table defines exactly the names listed in the expected file.
# usage: check_exports.sh LIBRARY EXPECTED_FILE
set -eu
actual=$(nm -D --defined-only "$1" | awk '{print $NF}' | sort)
expected=$(sort "$2")
if [ "$actual" != "$expected" ]; then
  echo "exported names differ from $2:"
  printf '%s\n' "$actual" > "${TMPDIR:-/tmp}/exports.$$"
  printf '%s\n' "$expected" | diff - "${TMPDIR:-/tmp}/exports.$$" || true
  rm -f "${TMPDIR:-/tmp}/exports.$$"
  exit 1
fi
echo "exactly $(printf '%s\n' "$expected" | wc -l) names exported"
