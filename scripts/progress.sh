# Sourced by scripts/test.sh and scripts/demo.sh.
# with_progress LOG COMMAND...: runs COMMAND with its output appended to LOG and prints the
# log's newest line every 30 s, so a long step (the last links of a build, a slow test)
# never leaves the console silent for longer. Seconds count from when this file was sourced.
progress_started=$SECONDS

with_progress() {
  local log=$1
  shift
  "$@" >>"$log" 2>&1 &
  local pid=$! waited=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    waited=$((waited + 1))
    if [ $((waited % 30)) -eq 0 ]; then
      printf '    [%4d s] %s\n' "$((SECONDS - progress_started))" "$(tail -n 1 "$log" | cut -c1-110)"
    fi
  done
  wait "$pid"
}

# build_failure LOG: the first failed build steps of LOG, or its end when none is marked.
build_failure() {
  grep -A 20 -m 5 '^FAILED' "$1" || tail -n 80 "$1"
}
