#!/usr/bin/python3
"""The whole speech chain, black box: Sonivex with two WAV file devices and the
client-library engine (engine 2), which recognises through libQalvo_SDK.so ->
libTalvexProxy.so -> the stand-in recogniser (recogniser-standin --sentences) over TCP.

Usage: test_sonivex_chain.py SONIVEX FRONTEND_DIR PROXY_LIBRARY RECOGNISER_STANDIN [TestClass ...]

The stand-in hears sentences as the loud stretches of each stream split at pauses of half a
second, so the lines each role gets follow from its audio alone: for a sentence from S to
E ms, one partial line per 256 ms chunk with the text "第N句 语音 D 秒" (D the sentence's
length so far, to the last whole 20 ms frame), then a final line when the next sentence
starts or the device closes.
"""

import glob
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

PROXY = os.path.abspath(sys.argv[3])
STANDIN = os.path.abspath(sys.argv[4])
# The black-box helpers of the service tests take the same first two arguments.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_sonivex_service import (OPEN_FAILED, TIMEOUT, Run, engine, gbk, mono,  # noqa: E402
                                  stereo)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from nimbrel_home import make_nimbrel_home  # noqa: E402

RATE = 16000
BLOCK = 1280  # ms: a whole number of 256 ms chunks and of 20 ms frames
CHUNK_MS = 256


def samples(pattern):
    """One channel: 'L' a block of tone, 'Q' a block of silence."""
    out = []
    n = 0
    for c in pattern:
        for _ in range(RATE * BLOCK // 1000):
            out.append(int(7000 * math.sin(n * 0.19)) if c == "L" else 0)
            n += 1
    return out


def write_wav(path, channels):
    frames = list(zip(*channels))
    with wave.open(path, "wb") as w:
        w.setnchannels(len(channels))
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<%dh" % len(f), *f) for f in frames))


def sentences(pattern):
    """(start, end) in ms of each run of 'L' blocks."""
    spans, start = [], None
    for i, c in enumerate(pattern + "Q"):
        if c == "L" and start is None:
            start = i * BLOCK
        elif c != "L" and start is not None:
            spans.append((start, i * BLOCK))
            start = None
    return spans


def fields(begin, sid, status, text):
    return ('"begin_time":%d,"end_time":-1,"sentence_id":%d,"status_code":%d,"text":"%s"'
            % (begin, sid, status, text))


def text_of(number, begin, end):
    return "第%d句 语音 %.2f 秒" % (number, (end - begin) / 1000)


def expected_run(pattern):
    """The sentence fields a role gets while its audio plays, and at its close."""
    lines = []
    spans = sentences(pattern)
    for sid, (begin, end) in enumerate(spans):
        if sid > 0:
            prev_begin, prev_end = spans[sid - 1]
            lines.append(fields(prev_begin, sid - 1, 0, text_of(sid, prev_begin, prev_end)))
        t = begin
        while t < end:
            t += CHUNK_MS
            heard = min(end, t // 20 * 20)
            lines.append(fields(begin, sid, 1, text_of(sid + 1, begin, heard)))
    last_begin, last_end = spans[-1]
    closing = fields(last_begin, len(spans) - 1, 0, text_of(len(spans), last_begin, last_end))
    return lines, closing


def result_line(name, path, body):
    return gbk('{"name":"%s","asrType":"2","soundPath":"%s","msgType":"success",%s}\n'
               % (name, path, body))


class Standin:
    """recogniser-standin --sentences on a free port."""

    def __init__(self, test, *args):
        self.proc = subprocess.Popen([STANDIN, "--port", "0", "--sentences"] + list(args),
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        test.addCleanup(self.stop)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("listening on 127.0.0.1:"):
            raise AssertionError("stand-in recogniser did not start: %r" % line)
        self.port = int(line.strip().rsplit(":", 1)[1])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(TIMEOUT)
        self.proc.stdout.close()


def nimbrel_home(test):
    home = tempfile.mkdtemp(prefix="sonivex_nimbrel.")
    test.addCleanup(shutil.rmtree, home, True)
    return make_nimbrel_home(home, PROXY,
                             "[engine]\nsample_rate=16000\n[default]\nstream=3\naudio_format=6\n",
                             log_pattern="%d %p %c: %m%n")


def decoded_seconds_and_peak(path):
    """mpg123 decodes the recording: its length in seconds (16 kHz stereo) and peak."""
    done = subprocess.run(["mpg123", "-q", "-s", path], capture_output=True, timeout=TIMEOUT)
    if done.returncode != 0:
        raise AssertionError("mpg123 failed on %s: %s" % (path, done.stderr.decode()))
    pcm = done.stdout
    values = struct.unpack("<%dh" % (len(pcm) // 2), pcm[:len(pcm) // 2 * 2])
    return len(values) / 2 / RATE, max((abs(v) for v in values), default=0)


class ChainTest(unittest.TestCase):

    PATTERNS = {"甲": "QLQLQ", "乙": "LQLLQ", "丙": "QQLQQ"}

    def start(self):
        standin = Standin(self)
        tmp = tempfile.mkdtemp(prefix="sonivex_chain.")
        self.addCleanup(shutil.rmtree, tmp, True)
        mic1, mic2 = os.path.join(tmp, "mic1.wav"), os.path.join(tmp, "mic2.wav")
        write_wav(mic1, [samples(self.PATTERNS["甲"])])
        write_wav(mic2, [samples(self.PATTERNS["乙"]), samples(self.PATTERNS["丙"])])
        route = {"Mic1": mono("甲"), "Mic2": stereo("乙", "丙"), **engine(2),
                 "Ip地址和端口": {"汀络Ip": "127.0.0.1", "汀络端口": str(standin.port)}}
        devices = "Mic1=file:%s,speed=4,eof=silence;Mic2=file:%s,speed=4,eof=silence" % (
            mic1, mic2)
        run = Run(self, devices=None, route=route,
                  extra_env={"SONIVEX_AUDIO_DEVICES": devices,
                             "NIMBREL_HOME": nimbrel_home(self)})
        return run.start(2)

    def collect(self, run, wanted):
        """Reads lines until each role has had as many as `wanted` gives it; by role."""
        got = {name: [] for name in wanted}
        while any(len(got[n]) < len(wanted[n]) for n in wanted):
            line = run.line()
            name = json.loads(line.decode("gbk")).get("name")
            if name not in got:
                raise AssertionError("unexpected line %r" % line)
            got[name].append(line)
        return got

    def test_two_devices_three_roles_restart_and_shut_down(self):
        run = self.start()
        sound = os.path.join(run.settings, "Sound", "AddInSound")
        recordings = {}
        for name in self.PATTERNS:
            found = glob.glob(os.path.join(sound, "*-%s.mp3" % name))
            self.assertEqual(len(found), 1, found)
            recordings[name] = found[0]
        expected = {}
        closing = {}
        for name, pattern in self.PATTERNS.items():
            body, last = expected_run(pattern)
            expected[name] = [result_line(name, recordings[name], b) for b in body]
            closing[name] = result_line(name, recordings[name], last)

        # While the audio plays: partial lines, and the final line of every sentence that a
        # later one ends; nothing of one role reaches another.
        self.assertEqual(self.collect(run, expected), expected)

        # "02": the devices close (each last sentence goes out as final) and open again; the
        # files play from their start into the same recordings.
        run.send(b"02")
        again = {n: [closing[n]] + expected[n] for n in expected}
        self.assertEqual(self.collect(run, again), again)
        self.assertEqual(sorted(glob.glob(os.path.join(sound, "*.mp3"))),
                         sorted(recordings.values()))

        # "00": the last sentences go out as final, then the service ends with 1.
        run.send(b"00")
        self.assertEqual(self.collect(run, {n: [closing[n]] for n in closing}),
                         {n: [closing[n]] for n in closing})
        self.assertEqual(run.exit_code(), 1)
        # Hot words live with the cloud engine only: there is no vocabulary host to send
        # the delete of "00" to, and none is tried.
        self.assertIn("热词请求没有发送: no vocabulary host", run.output())
        self.assertNotIn("url ", run.output())

        # Each recording holds both runs (at least the audio up to the end of its last
        # sentence, twice) and decodes as MP3.
        for name, path in recordings.items():
            seconds, peak = decoded_seconds_and_peak(path)
            last_end = sentences(self.PATTERNS[name])[-1][1] / 1000
            self.assertGreaterEqual(seconds, 2 * last_end, name)
            self.assertGreater(peak, 3000, name)


class SpeakerIdTest(unittest.TestCase):
    """Client kind 2 on a real microphone: the serial reader's speaker id reaches the
    device's engine, whose result lines then carry the person's name. The port is a pty
    whose master plays the speaker-id device."""

    def start(self):
        """The service with the port's master end; returns (run, name of the next line's
        speaker, a function that sends the id 0x0206 of 张三 as a frame)."""
        standin = Standin(self)
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        port = os.ttyname(slave)
        os.close(slave)
        tmp = tempfile.mkdtemp(prefix="sonivex_speaker.")
        self.addCleanup(shutil.rmtree, tmp, True)
        mic = os.path.join(tmp, "mic.wav")
        write_wav(mic, [samples("LQ")])
        route = {"Mic": mono("R"), **engine(2),
                 "Ip地址和端口": {"汀络Ip": "127.0.0.1", "汀络端口": str(standin.port)},
                 "当前客户端设置": {"当前客户端种类": "2"}, "串口设置": {"串口索引": port}}
        run = Run(self, devices=None, route=route, speakers={"0206": "张三"},
                  extra_env={"SONIVEX_AUDIO_DEVICES": "Mic=file:%s,speed=2,eof=loop" % mic,
                             "NIMBREL_HOME": nimbrel_home(self)}).start()
        run.wait_output("serial port %s opened" % port)

        def send_id():
            # An 11-byte frame with the id's bytes at positions 2 and 6 (the defaults).
            frame = bytearray(range(1, 12))
            frame[1], frame[5] = 0x02, 0x06
            os.write(master, bytes(frame))
            run.wait_output("currrentId 00000206")

        return run, send_id

    def test_result_lines_carry_the_name_of_the_speaker_the_port_reports(self):
        run, send_id = self.start()

        def name():
            return json.loads(run.line().decode("gbk"))["name"]

        self.assertEqual(name(), "R")  # no id yet: id 0, and 0000 has no name
        send_id()
        out = run.output()
        # Lines are printed as they go out; those written before the id was read have
        # come or are in the pipe. Of the ones after it, the first few may have been under
        # way with the old id; then every line carries the name.
        before = out[:out.index("currrentId 00000206")].count("管道输出")
        names = [name() for _ in range(before - 1 + 10)][before - 1:]
        self.assertEqual(names[4:], ["张三"] * 6, names)
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)

    def test_the_speaker_keeps_the_name_when_02_opens_the_device_again(self):
        run, send_id = self.start()
        send_id()

        def fields():
            return json.loads(run.line().decode("gbk"))

        # The device has played the file more than once and 张三 is named.
        line = fields()
        while line["sentence_id"] < 1 or line["name"] != "张三":
            line = fields()
        run.send(b"02")
        # The closed device's last lines, then the reopened device's first sentence.
        while line["sentence_id"] != 0:
            line = fields()
        names = [line["name"]] + [fields()["name"] for _ in range(5)]
        self.assertEqual(names, ["张三"] * 6)
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)


class InitFailureTest(unittest.TestCase):
    """When the client library cannot start, the console says why in words, beside the
    number; the front end gets error line -3."""

    def test_a_failed_init_is_named_and_explained(self):
        tmp = tempfile.mkdtemp(prefix="sonivex_init.")
        self.addCleanup(shutil.rmtree, tmp, True)
        mic = os.path.join(tmp, "mic.wav")
        write_wav(mic, [samples("LQ")])
        empty_home = os.path.join(tmp, "nimbrel")
        os.makedirs(empty_home)
        cases = [
            ({}, "Qalvo_Init failed with code 36 (QALVO_ERR_HOME_NOT_SET): "
                 "NIMBREL_HOME is not set\n"),
            ({"NIMBREL_HOME": empty_home}, "Qalvo_Init failed with code 5 "
             "(QALVO_ERR_ENGINE_LIST): %s/bin/libTalvexProxy.so is missing\n" % empty_home),
        ]
        for env, says in cases:
            with self.subTest(env=env):
                route = {"Mic": mono("R"), **engine(2),
                         "Ip地址和端口": {"汀络Ip": "127.0.0.1", "汀络端口": "1"}}
                env = dict(env, SONIVEX_AUDIO_DEVICES="Mic=file:%s,eof=loop" % mic)
                run = Run(self, devices=None, route=route, extra_env=env).start()
                self.assertEqual(run.line(), OPEN_FAILED)
                out = run.output()
                number = says.split()[4]
                self.assertIn("Qalvo_Init failed![%s ,请查阅汀络错误代码] \n%s" % (number, says),
                              out)
                run.send(b"00")
                self.assertEqual(run.exit_code(), 1)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[5:])
