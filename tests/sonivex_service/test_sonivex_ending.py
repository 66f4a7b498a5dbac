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
  recognised and recorded what it captured.
"""

import errno
import json
import math
import os
import shutil
import sys
import tempfile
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


def engine_settings(test, kind):
    """(routeConfig sections, environment) for engine `kind` against its stand-in."""
    if kind == 0:
        return engine(0), {"SONIVEX_XUNFEI_APP_ID": XUNFEI_APP_ID,
                           "MSC_STANDIN_APPID": XUNFEI_APP_ID}
    if kind == 2:
        standin = Standin(test)
        return ({**engine(2), "Ip地址和端口": {"汀络Ip": "127.0.0.1",
                                                 "汀络端口": str(standin.port)}},
                {"NIMBREL_HOME": nimbrel_home(test)})
    cloud = hotwords.CloudServer(test)
    return ({**engine(4), "Ip地址和端口": {"阿里Ip": "127.0.0.1", "阿里端口": str(cloud.port)}},
            {"SONIVEX_CA_FILE": cloud.ca,
             "SONIVEX_CLOUD_ACCESS_KEY_ID": hotwords.KEY_ID,
             "SONIVEX_CLOUD_ACCESS_KEY_SECRET": hotwords.SECRET,
             "SONIVEX_CLOUD_APP_KEY": "123456789-standin-app"})


def start(test, kind, audio, options):
    """Sonivex with one mono file microphone "Mic" (role R) on engine `kind`."""
    tmp = tempfile.mkdtemp(prefix="sonivex_ending.")
    test.addCleanup(shutil.rmtree, tmp, True)
    wav = os.path.join(tmp, "mic.wav")
    write_wav(wav, audio)
    route, env = engine_settings(test, kind)
    env["SONIVEX_AUDIO_DEVICES"] = "Mic=file:%s,%s" % (wav, options)
    return Run(test, devices=None, route={"Mic": mono("R"), **route}, extra_env=env).start()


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


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[6:])
