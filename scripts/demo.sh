#!/usr/bin/env bash
# The main job: builds the release programs (all but the benchmarks) and runs what exists,
# for real.
#   1. The speech service end to end: a stand-in front end starts Sonivex, which captures a
#      microphone (a WAV file device playing generated speech at real time), recognises it
#      with engine 2 through libQalvo_SDK.so -> libTalvexProxy.so -> a recogniser server over
#      TCP, records it as MP3 and writes every sentence to the result pipe as partial and
#      final lines. Our stand-ins: the front end (standins/frontend), the microphone (a file
#      device) and the recogniser server (standins/recogniser), which cannot understand
#      speech: it finds the sentences in the audio (loud stretches split at pauses) and
#      "hears" each as "第N句 语音 <seconds> 秒".
#   2. The character data generated from Unihan: readings, radical and strokes of a few
#      characters through glyphinfo.
#   3. The font reader: the faces of an installed CJK font through fontinfo.
#   4. The window programs glyphdex (character lookup) and SkinForge (theme editor): without a
#      display they start under Xvfb and a screenshot of each is saved; with one they open.
# What the demo makes stays in build/release/demo/: the speech run's microphone, settings,
# recordings and logs in speech/ (replaced by each run), the screenshots beside it.
# JOBS=N limits the build's parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/no_arguments.sh
no_arguments demo.sh "usage: scripts/demo.sh
Installs the missing Debian packages (as root, or through sudo), builds the release programs
into build/release (target morvik_programs: all but the benchmarks) and runs them for real:
the speech service end to end, the character data, the font reader and the two windows.
The speech run's microphone, settings, recordings and logs are kept in
build/release/demo/speech/ (replaced by the next run), the windows' screenshots in
build/release/demo/. JOBS=N limits the build's parallel jobs (default: all cores)." "$@"

bash scripts/install-deps.sh
# Only what the demo and the READMEs' examples run (target morvik_programs), not the
# benchmarks. The build's own output goes to a log; a line of it is shown every 30 s.
. scripts/progress.sh
mkdir -p build/logs
build_log=build/logs/build-release.log
: >"$build_log"
echo "=== Building the release programs (no benchmarks), log in $build_log ==="
if ! with_progress "$build_log" cmake --preset release ||
  ! with_progress "$build_log" cmake --build --preset release -j "${JOBS:-$(nproc)}" \
    --target morvik_programs; then
  build_failure "$build_log"
  exit 1
fi
echo "built in $((SECONDS - progress_started)) s"
B=$PWD/build/release

work=$(mktemp -d)
standin_pid=""
cleanup() {
  [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null && wait "$standin_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo
echo "=== 1. Speech service: front end -> Sonivex -> Qalvo_SDK -> TalvexProxy -> recogniser ==="
# Everything the run uses and makes stays here for the user to play and read afterwards:
# the microphone, NIMBREL_HOME, the settings, the recordings and the logs. The previous
# run's are removed first, so that only this run's recordings are listed.
speech=$B/demo/speech
rm -rf "$speech"
mkdir -p "$speech"
# The libraries' log lines and the service's own console output go to these files; the
# console shows the demo's lines and the result lines.
log=$speech/speech-libraries.log
service_log=$speech/sonivex-console.log
: >"$log"
: >"$service_log"

# The proxy back end, as the client library loads it; one real-time stream per microphone
# channel, 16 kHz 16-bit audio (audio format 6).
home=$speech/nimbrel
mkdir -p "$home/bin" "$home/conf"
cp "$B/proxy/libTalvexProxy.so" "$home/bin/"
cat >"$home/conf/Qalvo_SDK.conf" <<CONF
[engine]
sample_rate = 16000
[default]
stream = 3
audio_format = 6
CONF
cat >"$home/conf/Qalvo_SDK_log.conf" <<CONF
log4cpp.rootCategory=INFO, file
log4cpp.appender.file=FileAppender
log4cpp.appender.file.fileName=$log
log4cpp.appender.file.layout=PatternLayout
log4cpp.appender.file.layout.ConversionPattern=%d %p %c: %m%n
CONF

"$B/standins/recogniser/recogniser-standin" --port 0 --sentences >"$work/standin.out" 2>&1 &
standin_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/standin.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "stand-in recogniser did not start"; cat "$work/standin.out"; exit 1; }
echo "stand-in recogniser listening on 127.0.0.1:$port"

# The microphone: three spoken sentences (espeak-ng), 16 kHz 16-bit mono, a second of
# silence around each.
mic=$speech/meeting.wav
parts=()
i=0
for sentence in "今天下午三点开会。" "请大家准时参加。" "会议大约一个小时。"; do
  i=$((i + 1))
  espeak-ng -v cmn -s 150 -w "$work/s$i.raw.wav" "$sentence"
  sox "$work/s$i.raw.wav" -r 16000 -c 1 -b 16 "$work/s$i.wav" pad 0.5 0.7
  parts+=("$work/s$i.wav")
done
sox "${parts[@]}" "$mic"
seconds=$(sox --i -D "$mic")
printf 'microphone "会议室": %s (%.1f s, three sentences)\n' "$mic" "$seconds"

# The user's settings, as the front end's installer leaves them: engine 2 (the client
# library) at the stand-in recogniser, one mono microphone whose speaker is 主持人.
docs=$speech/docs
mkdir -p "$docs/Kelvox" "$work/home" "$speech/state"
settings=$docs/Kelvox/routeConfig.ini
iconv -f UTF-8 -t GBK >"$settings" <<INI
[引擎种类]
当前引擎=2
[Ip地址和端口]
汀络Ip=127.0.0.1
汀络端口=$port
[会议室]
声道类型=1
单声道角色=主持人
INI
echo "settings (code page 936): $settings"

echo "result lines (code page 936 on the pipe, shown in UTF-8), each marked by its status_code:"
echo "  partial (status_code 1): the sentence so far, sent again as it grows"
echo "  final   (status_code 0): the whole sentence, once, when a pause ends it"
wait_s=$(/usr/bin/python3 -c "import math; print(math.ceil($seconds) + 2)")
code=0
env -i PATH="$PATH" LANG=C.UTF-8 HOME="$work/home" XDG_DOCUMENTS_DIR="$docs" \
  XDG_STATE_HOME="$speech/state" NIMBREL_HOME="$home" \
  SONIVEX_AUDIO_DEVICES="会议室=file:$mic,speed=1,eof=silence" \
  /usr/bin/python3 "$PWD/standins/frontend/sonivex_frontend.py" --sonivex "$B/service/main/Sonivex" \
  --pipe-dir "$work" --service-log "$service_log" "sleep $wait_s" 00 2>"$work/frontend.err" |
  sed -u -e 's/^.*"status_code":1[,}].*$/  partial &/' -e 's/^.*"status_code":0[,}].*$/  final   &/' ||
  code=$?
echo "Sonivex ended with exit code $code after \"00\" (1 is its normal end)"
grep -i malformed "$work/frontend.err" || true
echo "MP3 recordings (play them with mpg123 FILE):"
recordings=("$docs"/Kelvox/Sound/AddInSound/*.mp3)
[ -e "${recordings[0]}" ] || { echo "  none in $docs/Kelvox/Sound/AddInSound"; recordings=(); }
for f in "${recordings[@]}"; do
  bytes=$(mpg123 -q -s "$f" | wc -c)
  printf '  %s  %.1f s\n' "$f" "$(/usr/bin/python3 -c "print($bytes / 64000)")"
done
echo "service console: $service_log"
echo "library log: $log"
[ -d "$speech/state/Sonivex/log" ] && echo "service logs: $speech/state/Sonivex/log"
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
echo "=== 4. The window programs glyphdex and SkinForge ==="
bash scripts/demo_windows.sh "$B"
