# Sourced by scripts/test.sh and scripts/demo.sh.
# with_progress LOG COMMAND...: runs COMMAND with its output appended to LOG and prints the
# log's newest line once 30 s have passed since the last such line (or since this file was
# sourced), so a long step or a run of short ones (the last links of a build, a slow test)
# never leaves the console silent for longer. Seconds count from when this file was sourced.
progress_started=$SECONDS
progress_shown=$SECONDS

with_progress() {
  local log=$1
  shift
  "$@" >>"$log" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if [ $((SECONDS - progress_shown)) -ge 30 ]; then
      progress_shown=$SECONDS
      printf '    [%4d s] %s\n' "$((SECONDS - progress_started))" "$(tail -n 1 "$log" | cut -c1-110)"
    fi
  done
  wait "$pid"
}

# build_failure LOG: the first failed build steps of LOG, or its end when none is marked.
build_failure() {
  grep -A 20 -m 5 '^FAILED' "$1" || tail -n 80 "$1"
}
