#!/bin/sh
# Usage: check_exports.sh <library> <version script>
# The library's defined dynamic symbols must be exactly the names the version script makes
# global, and those must be the 18 tvx_proxy_ operations.
set -eu
lib=$1
map=$2
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
expected=$(sed -n 's/^[[:space:]]*\(tvx_proxy_[A-Za-z]*\);$/\1/p' "$map" | sort)
count=$(printf '%s\n' "$expected" | grep -c '^tvx_proxy_')
if [ "$count" -ne 18 ]; then
  echo "version script lists $count operations, not 18"
  exit 1
fi
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from the 18 operations:"
  printf '%s\n' "$actual" > /tmp/actual.$$
  printf '%s\n' "$expected" | diff - /tmp/actual.$$ || true
  rm -f /tmp/actual.$$
  exit 1
fi
echo "exactly the 18 operations are exported"
