#!/bin/sh
# The library's dynamic symbol table defines exactly the (demangled) names listed.
# usage: check_exports.sh LIBRARY EXPECTED_FILE
set -eu
actual=$(nm -DC --defined-only "$1" | sed 's/^[0-9a-f]* [A-Za-z] //' | sort -u)
expected=$(sort -u "$2")
if [ "$actual" != "$expected" ]; then
  echo "exported names differ from $2 (< expected, > exported):"
  printf '%s\n' "$expected" >"${TMPDIR:-/tmp}/exports.$$"
  printf '%s\n' "$actual" | diff "${TMPDIR:-/tmp}/exports.$$" - || true
  rm -f "${TMPDIR:-/tmp}/exports.$$"
  exit 1
fi
echo "exactly $(printf '%s\n' "$expected" | wc -l) names exported"
