#!/usr/bin/python3
"""How Sonivex ends when users run it: file microphones and the real engines against their
stand-ins (engine 0: the stand-in libmsc.so; engine 2: libQalvo_SDK.so and the proxy to
recogniser-standin; engine 4: librealTimeSdk.so to the stand-in cloud server).

Usage: test_sonivex_ending.py SONIVEX FRONTEND_DIR PROXY_LIBRARY RECOGNISER_STANDIN CLOUD_DIR
                              [TestClass ...]

- a front end that goes away (closes the result pipe) ends the service with exit code 0,
  whichever thread delivers the result that finds it gone;
- a front end that stopped reading, with the result pipe full, cannot hold up "00";
- a microphone that closes by itself ends the service only after the engines have
  recognised and recorded what it captured;
- "00", "02" and SIGTERM or SIGINT (a service manager, Ctrl-C in the front end) let an engine
  that is slower than real time finish what was captured before the devices close;
- a second signal ends the service at once.
"""

import errno
import glob
import json
import math
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# Both helpers read SONIVEX, FRONTEND_DIR, PROXY_LIBRARY and RECOGNISER_STANDIN from these
# argument positions.
from test_sonivex_service import TIMEOUT, Run, engine, error_line, mono, write_wav  # noqa: E402
from test_sonivex_chain import (Standin, decoded_seconds_and_peak, expected_run,  # noqa: E402
                                nimbrel_home, result_line, samples)
import test_sonivex_hotwords as hotwords  # noqa: E402

hotwords.CLOUD_DIR = os.path.abspath(sys.argv[5])

CAPTURE_CLOSED = error_line("音频采集错误,请检查麦克风。", -8)
XUNFEI_APP_ID = "12345678"


def speech(seconds=1.0, pause=1.0):
    """A tone, then silence: one utterance or sentence for every engine."""
    tone = [int(8000 * math.sin(i * 0.2)) for i in range(int(16000 * seconds))]
    return tone + [0] * int(16000 * pause)


# The stand-in recogniser answers each 256 ms chunk after 400 ms: engine 2 then falls
# further behind the microphone with every chunk.
SLOW = ("--always", "default,delay=400")


def engine_settings(test, kind, standin_args=()):
    """(routeConfig sections, environment) for engine `kind` against its stand-in."""
    if kind == 0:
        return engine(0), {"SONIVEX_XUNFEI_APP_ID": XUNFEI_APP_ID,
                           "MSC_STANDIN_APPID": XUNFEI_APP_ID}
    if kind == 2:
        standin = Standin(test, *standin_args)
        return ({**engine(2), "Ip地址和端口": {"汀络Ip": "127.0.0.1",
                                                 "汀络端口": str(standin.port)}},
                {"NIMBREL_HOME": nimbrel_home(test)})
    cloud = hotwords.CloudServer(test)
    return ({**engine(4), "Ip地址和端口": {"阿里Ip": "127.0.0.1", "阿里端口": str(cloud.port)}},
            {"SONIVEX_CA_FILE": cloud.ca,
             "SONIVEX_CLOUD_ACCESS_KEY_ID": hotwords.KEY_ID,
             "SONIVEX_CLOUD_ACCESS_KEY_SECRET": hotwords.SECRET,
             "SONIVEX_CLOUD_APP_KEY": "123456789-standin-app"})


def settings(test, kind, audio, options, standin_args=()):
    """(routeConfig sections, environment) for one mono file microphone "Mic" (role R)
    playing `audio` on engine `kind`."""
    tmp = tempfile.mkdtemp(prefix="sonivex_ending.")
    test.addCleanup(shutil.rmtree, tmp, True)
    wav = os.path.join(tmp, "mic.wav")
    write_wav(wav, audio)
    route, env = engine_settings(test, kind, standin_args)
    env["SONIVEX_AUDIO_DEVICES"] = "Mic=file:%s,%s" % (wav, options)
    return {"Mic": mono("R"), **route}, env


def start(test, kind, audio, options, standin_args=()):
    """Sonivex with one mono file microphone "Mic" (role R) on engine `kind`."""
    route, env = settings(test, kind, audio, options, standin_args)
    return Run(test, devices=None, route=route, extra_env=env).start()


def first_result(run):
    """Reads lines up to the first result line and answers it."""
    while True:
        line = run.line()
        if b'"msgType":"success"' in line:
            return line


def fill_result_pipe(run):
    """Tops the result pipe up until not one more byte fits, writing as a second writer of
    the FIFO (the service's lines are atomic, so none is split by this)."""
    fd = os.open(run.front.result_path, os.O_WRONLY | os.O_NONBLOCK)
    try:
        block = b"~" * 4096
        while block:
            try:
                os.write(fd, block)
            except OSError as e:
                if e.errno != errno.EAGAIN:
                    raise
                block = block[:len(block) // 2]
    finally:
        os.close(fd)


class FrontEndGoneTest(unittest.TestCase):
    """The front end reads a line and closes the result pipe. The next result line fails on
    whichever thread delivers it (the recognition worker for engines 0 and 2, the SDK's
    result thread for engine 4); the service closes its devices and ends with 0."""

    def test_closed_result_pipe_ends_the_service_with_0_for_every_engine(self):
        for kind in (0, 2, 4):
            with self.subTest(engine=kind):
                run = start(self, kind, speech(), "speed=2,eof=loop")
                first_result(run)
                run.front.close_result()
                code = run.exit_code()
                out = run.output()
                self.assertEqual(code, 0, out[-3000:] + run.errors())
                # The devices closed after the failed write, and nothing crashed.
                self.assertLess(out.index("管道没有写入"), out.index("Asr close \n"))
                self.assertNotIn("Error   address", out)


class StalledFrontEndTest(unittest.TestCase):
    """The front end keeps the result pipe open but has stopped reading, and the pipe is
    full: every result line the service writes from now on has to wait. "00" still ends
    the service with exit code 1; the lines that cannot go out are given up."""

    def test_00_ends_the_service_although_nobody_reads_the_results(self):
        for kind in (2, 4):
            with self.subTest(engine=kind):
                # Speech without a pause: the sentence in progress also owes a final line
                # when the device closes.
                run = start(self, kind, speech(pause=0), "speed=2,eof=loop")
                first_result(run)
                fill_result_pipe(run)
                run.send(b"00")
                self.assertEqual(run.exit_code(), 1, run.output()[-3000:] + run.errors())
                self.assertIn("Asr close by 00", run.output())


class ClosedMicrophoneTest(unittest.TestCase):
    """A file microphone with eof=close: after its last buffer the device reports that it
    closed (error -8, exit code 1). The file's last buffer has only just been captured
    then; the engine recognises and records it, and ends the sentence in progress, first."""

    PATTERN = "LLQLLLQL"  # 1.28 s blocks: three sentences, 10.24 s, 40 chunks of 256 ms

    def test_every_chunk_is_recognised_and_recorded_before_the_exit(self):
        run = start(self, 2, samples(self.PATTERN), "speed=2,eof=close")
        body, closing = expected_run(self.PATTERN)
        lines = []
        while not lines or lines[-1] != CAPTURE_CLOSED:
            lines.append(run.line())
        self.assertEqual(run.exit_code(), 1, run.output()[-3000:] + run.errors())
        path = json.loads(lines[0].decode("gbk"))["soundPath"]
        expected = [result_line("R", path, b) for b in body + [closing]] + [CAPTURE_CLOSED]
        self.assertEqual(lines, expected)
        self.assertIn("关闭录音设备", run.output())
        seconds, peak = decoded_seconds_and_peak(path)
        self.assertGreaterEqual(seconds, len(self.PATTERN) * 1.28)
        self.assertGreater(peak, 3000)


def rest(run):
    """Every line up to the end of the result pipe (the service has ended)."""
    lines = []
    while True:
        ready, _, _ = select.select([run.front.result_file], [], [], TIMEOUT)
        if not ready:
            raise AssertionError("the result pipe did not end:\n" + run.output()[-3000:])
        line = run.front.read_line()
        if not line:
            return lines
        lines.append(line)


def recording(run):
    found = glob.glob(os.path.join(run.settings, "Sound", "AddInSound", "*-R.mp3"))
    if len(found) != 1:
        raise AssertionError("recordings: %r" % found)
    return found[0]


def whole_run(pattern, path):
    """Every line of role R for `pattern` on engine 2, its last sentence ended by a close."""
    body, closing = expected_run(pattern)
    return [result_line("R", path, b) for b in body + [closing]]


def captured(pattern):
    """Waits until a file microphone at real time has delivered the whole pattern (its
    buffers are a second long)."""
    time.sleep(len(pattern) * 1.28 + 1.0)


class BacklogTest(unittest.TestCase):
    """Engine 2 against a recogniser slower than real time: when "00" or "02" comes, the
    engine is seconds behind the microphone. What was captured before the command is
    recognised (the last sentence ends with its whole length) and recorded before the
    devices close."""

    def test_00_finishes_what_was_captured(self):
        pattern = "LLL"  # one sentence of 3.84 s
        run = start(self, 2, samples(pattern), "speed=1,eof=silence", SLOW)
        captured(pattern)
        run.send(b"00")
        path = recording(run)
        self.assertEqual(rest(run), whole_run(pattern, path))
        self.assertEqual(run.exit_code(), 1, run.output()[-3000:] + run.errors())
        seconds, _ = decoded_seconds_and_peak(path)
        self.assertGreaterEqual(seconds, len(pattern) * 1.28)

    def test_02_finishes_what_was_captured_before_the_devices_open_again(self):
        pattern = "LL"  # one sentence of 2.56 s, played again after "02"
        run = start(self, 2, samples(pattern), "speed=1,eof=silence", SLOW)
        path = recording(run)
        captured(pattern)
        run.send(b"02")
        expected = whole_run(pattern, path)
        self.assertEqual([run.line() for _ in expected], expected)
        captured(pattern)
        run.send(b"00")
        self.assertEqual(rest(run), expected)
        self.assertEqual(run.exit_code(), 1, run.output()[-3000:] + run.errors())
        # Both runs of the file are in the one recording.
        seconds, _ = decoded_seconds_and_peak(path)
        self.assertGreaterEqual(seconds, 2 * len(pattern) * 1.28)


class SignalTest(unittest.TestCase):
    """SIGTERM (a service manager's stop) and SIGINT (Ctrl-C) end the service as "00" does:
    the engines finish what was captured, the devices close (the sentence in progress goes
    out as final, the recording is complete) and the exit code is 1. A second signal ends
    the service at once."""

    def test_sigterm_with_a_slow_engine_finishes_what_was_captured(self):
        pattern = "LLL"
        run = start(self, 2, samples(pattern), "speed=1,eof=silence", SLOW)
        captured(pattern)
        run.front.proc.send_signal(signal.SIGTERM)
        path = recording(run)
        self.assertEqual(rest(run), whole_run(pattern, path))
        self.assertEqual(run.exit_code(), 1, run.output()[-3000:] + run.errors())
        self.assertTrue(run.output().endswith("服务退出"), run.output()[-300:])
        seconds, _ = decoded_seconds_and_peak(path)
        self.assertGreaterEqual(seconds, len(pattern) * 1.28)

    def test_sigint_with_the_cloud_engine_ends_the_sentence_in_progress(self):
        # Speech without a pause: only the close of the device ends the sentence.
        run = start(self, 4, speech(seconds=2.0, pause=0), "speed=1,eof=loop")
        first_result(run)
        time.sleep(1.5)
        run.front.proc.send_signal(signal.SIGINT)
        lines = [json.loads(line.decode("gbk")) for line in rest(run)]
        self.assertEqual(run.exit_code(), 1, run.output()[-3000:] + run.errors())
        self.assertTrue(lines, run.output()[-3000:])
        self.assertEqual(lines[-1]["status_code"], 0, lines[-1])
        seconds, peak = decoded_seconds_and_peak(recording(run))
        self.assertGreater(seconds, 2.0)
        self.assertGreater(peak, 3000)

    def test_a_second_signal_ends_the_service_at_once(self):
        # A recogniser this slow keeps the finish busy for its whole 5 s.
        pattern = "LLL"
        run = start(self, 2, samples(pattern), "speed=1,eof=silence",
                    ("--always", "default,delay=3000"))
        captured(pattern)
        run.front.proc.send_signal(signal.SIGTERM)
        run.wait_output("SIGTERM")
        run.front.proc.send_signal(signal.SIGTERM)
        self.assertEqual(run.exit_code(), 1, run.output()[-3000:] + run.errors())
        out = run.output()
        self.assertTrue(out.endswith("服务退出"), out[-300:])
        self.assertNotIn("关闭识别", out)  # no device was closed

    def test_ctrl_c_in_the_front_end_ends_the_service_as_00_does(self):
        """The front end as a program in a terminal: Ctrl-C sends SIGINT to its whole
        process group; the front end passes it on, prints the last lines and exits with
        the service's code."""
        pattern = "LLL"
        route, env = settings(self, 2, samples(pattern), "speed=1,eof=silence", SLOW)
        tmp = tempfile.mkdtemp(prefix="sonivex_ctrl_c.")
        self.addCleanup(shutil.rmtree, tmp, True)
        docs = os.path.join(tmp, "docs")
        os.makedirs(os.path.join(docs, "Kelvox"))
        Run.write_ini(os.path.join(docs, "Kelvox", "routeConfig.ini"), route)
        env.update({k: v for k, v in os.environ.items()
                    if k in ("PATH", "LANG", "LC_ALL") or k.endswith("SAN_OPTIONS")})
        env.update(HOME=tmp, XDG_DOCUMENTS_DIR=docs, XDG_STATE_HOME=os.path.join(tmp, "state"))
        out_path, log_path = os.path.join(tmp, "out"), os.path.join(tmp, "service.log")
        with open(out_path, "wb") as out, open(os.path.join(tmp, "err"), "wb") as err:
            front = subprocess.Popen(
                ["/usr/bin/python3", os.path.join(sys.argv[2], "sonivex_frontend.py"),
                 "--sonivex", sys.argv[1], "--pipe-dir", tmp, "--service-log", log_path],
                stdin=subprocess.PIPE, stdout=out, stderr=err, env=env,
                start_new_session=True)
            self.addCleanup(lambda: front.poll() is None and os.killpg(front.pid,
                                                                        signal.SIGKILL))
            deadline = time.monotonic() + TIMEOUT
            while not os.path.exists(log_path) or "最小音量" not in open(
                    log_path, "rb").read().decode("utf-8", "replace"):
                self.assertLess(time.monotonic(), deadline, "Sonivex did not start")
                time.sleep(0.05)
            captured(pattern)
            os.killpg(front.pid, signal.SIGINT)
            self.assertEqual(front.wait(TIMEOUT), 1)
        printed = open(out_path, "rb").read().decode("utf-8")
        with open(os.path.join(tmp, "err"), "rb") as f:
            self.assertIn("Sonivex exited with code 1", f.read().decode("utf-8"))
        sound = glob.glob(os.path.join(docs, "Kelvox", "Sound", "AddInSound", "*-R.mp3"))
        self.assertEqual(len(sound), 1, sound)
        # Every line went out, the last sentence with its whole length, in the front end's
        # UTF-8; and the recording holds the whole file.
        lines = printed.splitlines()
        self.assertEqual(lines, [line.decode("gbk").rstrip("\n")
                                 for line in whole_run(pattern, sound[0])])
        seconds, _ = decoded_seconds_and_peak(sound[0])
        self.assertGreaterEqual(seconds, len(pattern) * 1.28)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[6:])
