#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#   1. fuzz targets (clang + libFuzzer), a few seconds each from their seed corpora;
#   2. threaded tests under ThreadSanitizer;
#   3. every test under AddressSanitizer + UndefinedBehaviorSanitizer.
# Prints each ctest summary; exits non-zero if any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh || exit 1

JOBS=${JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
failed=()

stage() {  # stage NAME PRESET BUILD_TARGET CTEST_ARGS...
  local name=$1 preset=$2 target=$3
  shift 3
  echo "=== ${name}: configure and build (${preset}) ==="
  if ! cmake --preset "${preset}" >"build-${preset}.log" 2>&1; then
    cat "build-${preset}.log"; failed+=("${name}: configure"); return
  fi
  if ! cmake --build --preset "${preset}" -j "${JOBS}" --target "${target}" >>"build-${preset}.log" 2>&1; then
    tail -n 80 "build-${preset}.log"; failed+=("${name}: build"); return
  fi
  echo "=== ${name}: ctest ==="
  if ! (cd "build/${preset}" && ctest --output-on-failure -j "${JOBS}" "$@"); then
    failed+=("${name}: tests")
  fi
}

if [ "${SKIP_FUZZ:-0}" != 1 ]; then
  stage "fuzz" fuzz morvik_fuzzers -L fuzz --no-tests=ignore
fi
if [ "${SKIP_TSAN:-0}" != 1 ]; then
  stage "thread sanitizer" tsan all -L threaded --no-tests=ignore
fi
stage "address+undefined sanitizer" asan all

if [ ${#failed[@]} -ne 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "all stages passed"
