#!/usr/bin/env bash
# The main job: builds the release preset and runs what exists, for real.
#   1. The speech chain: a WAV file is recognised through libQalvo_SDK.so, which loads
#      libTalvexProxy.so, which sends the audio over TCP to a recogniser server. The server
#      is our stand-in (standins/recogniser): it answers with a text derived from the audio
#      (chunk count and duration), since no real recogniser ships with the system.
#   2. The character data generated from Unihan: readings, radical and strokes of a few
#      characters through glyphinfo.
#   3. The font reader: the faces of an installed CJK font through fontinfo.
# Not built yet: the speech service Sonivex and the two window programs glyphdex and SkinForge.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
B=$PWD/build/release

work=$(mktemp -d)
standin_pid=""
cleanup() {
  [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null && wait "$standin_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo
echo "=== 1. Speech chain: Qalvo_SDK -> TalvexProxy -> recogniser (stand-in) ==="
home=$work/nimbrel
mkdir -p "$home/bin" "$home/conf" "$B/demo"
cp "$B/proxy/libTalvexProxy.so" "$home/bin/"
# The libraries' log lines, and the lines they print on standard output, go to this file;
# the console shows the demo's own lines and the results.
log=$B/demo/speech-chain.log
: >"$log"
cat >"$home/conf/Qalvo_SDK.conf" <<CONF
[engine]
sample_rate = 16000
[default]
stream = 3
CONF
cat >"$home/conf/Qalvo_SDK_log.conf" <<CONF
log4cpp.rootCategory=INFO, file
log4cpp.appender.file=FileAppender
log4cpp.appender.file.fileName=$log
log4cpp.appender.file.layout=PatternLayout
log4cpp.appender.file.layout.ConversionPattern=%d %p %c: %m%n
CONF

"$B/standins/recogniser/recogniser-standin" --port 0 >"$work/standin.out" 2>&1 &
standin_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/standin.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "stand-in recogniser did not start"; cat "$work/standin.out"; exit 1; }
echo "stand-in recogniser listening on 127.0.0.1:$port"

# Three seconds of a 16 kHz 16-bit mono signal: a gliding tone with pauses.
/usr/bin/python3 - "$work/sample.wav" <<'PY'
import math, struct, sys, wave
rate = 16000
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    frames = bytearray()
    for i in range(rate * 3):
        t = i / rate
        on = (t % 1.0) < 0.7
        f = 180 + 120 * math.sin(2 * math.pi * 0.5 * t)
        v = int(9000 * math.sin(2 * math.pi * f * t)) if on else 0
        frames += struct.pack("<h", v)
    w.writeframes(bytes(frames))
PY
echo "recognising $work/sample.wav (3.00 s) in 8 KiB chunks; library log in $log"
"$B/sdk/examples/qalvo_recognize" --home "$home" --stream "127.0.0.1:$port" "$work/sample.wav" |
  tee -a "$log" | grep -E '^(recognising |result [0-9]+: |final: |done: |failed: )'
kill "$standin_pid" && wait "$standin_pid" 2>/dev/null || true
standin_pid=""

echo
echo "=== 2. Character data (generated from Unihan into $B/data) ==="
"$B/tools/glyphinfo/glyphinfo" "$B/data/morvik6/zi" "一乐行和萬"

echo
echo "=== 3. Font reader ==="
for f in /usr/share/fonts/truetype/wqy/wqy-microhei.ttc /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc; do
  [ -f "$f" ] && "$B/tools/fontinfo/fontinfo" "$f"
done
echo
echo "Not built yet: the speech service Sonivex and the window programs glyphdex and SkinForge."
