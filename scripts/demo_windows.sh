#!/usr/bin/env bash
# The two window programs, started for real: glyphdex (the character lookup window) and
# SkinForge (the theme editor), each from the build tree given (default build/release),
# reading the character data and the default theme generated into <build>/data.
#
#   scripts/demo_windows.sh [BUILD_DIR]
#
# Without a display (DISPLAY unset) the programs run on an Xvfb server started here; with
# one they open on it and stay open for the user when the script ends. Either way a
# screenshot of each window is saved in <build>/demo/ and its path printed.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: scripts/demo_windows.sh [BUILD_DIR]
Starts glyphdex and SkinForge of BUILD_DIR (default build/release) with its generated data,
on an Xvfb server of its own when there is no display, and saves a screenshot of each in
BUILD_DIR/demo/ (the paths are printed)."
wrong=""
case ${1-} in
  --help) echo "$usage"; exit 0 ;;
  -*) wrong="unknown option \"$1\"" ;;
esac
[ $# -gt 1 ] && wrong="unexpected argument \"$2\""
if [ -n "$wrong" ]; then
  echo "demo_windows.sh: $wrong" >&2
  echo "$usage" >&2
  exit 2
fi

B=$(realpath "${1:-build/release}")
for program in lookup/app/glyphdex themetool/app/SkinForge; do
  [ -x "$B/$program" ] || { echo "not built: $B/$program" >&2; exit 1; }
done
[ -f "$B/data/morvik6/zi/hzbs.dat" ] || { echo "no character data in $B/data" >&2; exit 1; }
[ -f "$B/data/morvik6/theme/默认主题/theme.ini" ] || { echo "no default theme in $B/data" >&2; exit 1; }
mkdir -p "$B/demo"

work=$(mktemp -d)
pids=()  # what this script started, killed by pid on exit
xvfb_pid=""
cleanup() {
  # The programs first, the X server last.
  local pid
  for pid in "${pids[@]}" $xvfb_pid; do
    kill "$pid" 2>/dev/null || continue
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

export MORVIK_COMMON_DATA=$B/data
own_display=no
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display number and writes it to the descriptor given. Two servers
  # starting at once may both try a number and one of them give up: it is started again.
  mkfifo "$work/displayfd"
  exec {displayfd}<>"$work/displayfd"
  number=""
  for attempt in 1 2 3; do
    Xvfb -displayfd "$displayfd" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
      read -r -t 0.1 -u "$displayfd" number && break || true
      kill -0 "$xvfb_pid" 2>/dev/null || break
    done
    [ -n "$number" ] && break
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  exec {displayfd}<&-
  [ -n "$number" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=:$number
  unset WAYLAND_DISPLAY
  export QT_QPA_PLATFORM=xcb
  # Private folders: nothing of the user's session is touched or found.
  mkdir -p "$work/runtime" "$work/user"
  chmod 700 "$work/runtime"
  export XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/user
  own_display=yes
  echo "Xvfb on $DISPLAY"
fi

# SkinForge opens its grid at the first rows; the colour values (rows 25 to 31) are what
# shows whether values stay readable beside their swatches. The wheel over the grid steps
# the current row down to them, as a user would.
skinforge_colour_rows() {
  local id
  id=$(xdotool search --onlyvisible --name '^澜岫拼音输入法 - 主题制作$' | head -n 1)
  [ -n "$id" ] || return 1
  xdotool mousemove --window "$id" 520 430 click --repeat 28 --delay 30 5
}

shoot() {  # program title picture [what to do once the window shows, before the picture]
  local log=$B/demo/$1.log
  "$B/$2" >"$log" 2>&1 &
  [ "$own_display" = yes ] && pids+=($!)
  if [ -n "${4:-}" ]; then
    /usr/bin/python3 scripts/x11_screenshot.py "$3" "$work/$1-first.png" 60 && "$4" || {
      echo "$1: its window did not appear; see $log" >&2
      return 1
    }
  fi
  if /usr/bin/python3 scripts/x11_screenshot.py "$3" "$B/demo/$1.png" 60; then
    echo "$1: window \"$3\" shown; screenshot $B/demo/$1.png (program output in $log)"
  else
    echo "$1: its window did not appear; see $log" >&2
    return 1
  fi
}

status=0
shoot glyphdex lookup/app/glyphdex "偏旁部首检字" || status=1
shoot SkinForge themetool/app/SkinForge "澜岫拼音输入法 - 主题制作" skinforge_colour_rows || status=1
exit $status
