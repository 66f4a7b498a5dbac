#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#   1. one clang build with AddressSanitizer + UndefinedBehaviorSanitizer (preset asan) that
#      serves every test and, linked with libFuzzer, the fuzz targets, which run a few
#      seconds each from their seed corpora;
#   2. the threaded tests, built alone under ThreadSanitizer (preset tsan);
#   3. the READMEs' shell examples, run as written (scripts/check_readme_examples.py)
#      against the release programs (preset release, target morvik_programs).
# SKIP_TSAN=1 or SKIP_README=1 leaves stage 2 or 3 out.
# Builds go through ccache (its cache outside the tree), so a second run is quick. Build
# logs are kept in build/logs/; a progress line is printed at least every 30 seconds.
# Prints each ctest summary; exits non-zero if any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

. scripts/no_arguments.sh
no_arguments test.sh "usage: scripts/test.sh
Installs the missing Debian packages (as root, or through sudo), then builds and runs every
test in three stages: the asan preset (every test, the fuzz seeds and fuzz targets), the
threaded tests under the tsan preset, and the READMEs' examples against the release
programs. Build logs go to build/logs/. JOBS=N limits the parallel jobs (default: all
cores); SKIP_TSAN=1 and SKIP_README=1 leave stage 2 or 3 out." "$@"

bash scripts/install-deps.sh || exit 1

JOBS=${JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/tsan.supp}
# Paths relative to the checkout, so clones in other folders share the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}
LOGS=$ROOT/build/logs
mkdir -p "$LOGS"
failed=()
started=$SECONDS
. scripts/progress.sh

build() {  # build NAME PRESET [BUILD_ARGS...]: configure and build, or note the failure
  local name=$1 preset=$2
  shift 2
  local log=$LOGS/build-${preset}.log
  : >"$log"
  echo "=== ${name}: configure and build (${preset}), log in ${log#"$ROOT"/} ==="
  if ! with_progress "$log" cmake --preset "${preset}"; then
    cat "$log"; failed+=("${name}: configure"); return 1
  fi
  if ! with_progress "$log" cmake --build --preset "${preset}" -j "${JOBS}" "$@"; then
    build_failure "$log"
    failed+=("${name}: build"); return 1
  fi
}

stage() {  # stage NAME PRESET CTEST_ARGS...
  local name=$1 preset=$2
  shift 2
  build "${name}" "${preset}" || return
  echo "=== ${name}: ctest ($((SECONDS - started)) s so far) ==="
  if ! (cd "build/${preset}" && ctest --output-on-failure -j "${JOBS}" "$@"); then
    failed+=("${name}: tests")
  fi
}

# The READMEs' shell examples, run as written against the release programs (what
# scripts/demo.sh builds: everything but the benchmarks).
readme_stage() {
  local name="README examples"
  build "${name}" release --target morvik_programs || return
  echo "=== ${name}: run ($((SECONDS - started)) s so far) ==="
  if ! /usr/bin/python3 scripts/check_readme_examples.py; then
    failed+=("${name}: examples")
  fi
}

ccache -z >/dev/null 2>&1 || true
stage "address+undefined sanitizer and fuzz targets" asan
if [ "${SKIP_TSAN:-0}" != 1 ]; then
  stage "thread sanitizer" tsan -L threaded --no-tests=ignore
fi
if [ "${SKIP_README:-0}" != 1 ]; then
  readme_stage
fi
echo "=== ccache: $(ccache -s 2>/dev/null | grep -E '^ *Hits:' | head -1 | tr -s ' ') ==="

echo "total $((SECONDS - started)) s"
if [ ${#failed[@]} -ne 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "all stages passed"
