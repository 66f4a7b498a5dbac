#!/usr/bin/python3
"""Sonivex with engine 0 against the stand-in speech SDK (standins/msc).

Usage: test_sonivex_xunfei.py SONIVEX FRONTEND_DIR [TestClass ...]

The real program runs through the stand-in front end with a WAV file device; the stand-in
SDK's end points cut the audio into utterances, and each utterance comes back as one plain
result line in code page 936. The program finds the stand-in SDK the way the build tree
arranged, with no library path set here.
"""

import os
import re
import shutil
import sys
import tempfile
import struct
import unittest
import wave

# The shared harness reads SONIVEX and FRONTEND_DIR from the same argument positions.
from test_sonivex_service import Run, engine, mono, stereo, write_wav  # noqa: E402

APP_ID = "12345678"

RESULT = re.compile(
    r'"name":"(?P<name>[^"]*)","asrType":"0","soundPath":"(?P<path>[^"]*)","msgType":"success",'
    r"第(?P<n>\d+)句：时长(?P<s>\d+\.\d)秒，峰值(?P<peak>\d+)。\n")


def square(ms, amplitude):
    """A 500 Hz square wave (its peak is its amplitude), or silence for 0."""
    return [amplitude if (i // 16) % 2 == 0 else -amplitude for i in range(ms * 16)]


class XunfeiTest(unittest.TestCase):

    def run_service(self, samples, extra_env=None):
        tmp = tempfile.mkdtemp(prefix="sonivex_xunfei.")
        self.addCleanup(shutil.rmtree, tmp, True)
        wav = os.path.join(tmp, "mic.wav")
        write_wav(wav, samples)
        env = {"SONIVEX_AUDIO_DEVICES": "Mic=file:%s,speed=4,eof=silence" % wav,
               "SONIVEX_XUNFEI_APP_ID": APP_ID, "MSC_STANDIN_APPID": APP_ID}
        env.update(extra_env or {})
        return Run(self, devices=None, route={"Mic": mono("R"), **engine(0)},
                   extra_env=env).start()

    def read_results(self, run, count):
        results = []
        for _ in range(count):
            line = run.line()
            match = RESULT.fullmatch(line.decode("gbk"))
            self.assertIsNotNone(match, line.decode("gbk", errors="replace"))
            results.append(match)
        return results

    def finish(self, run):
        """Shuts the service down and answers the lines it wrote on the way out."""
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)
        # Hot words live with the cloud engine only: engine 0 has no vocabulary host, and
        # "00" sends no request to one.
        output = run.output()
        self.assertIn("热词请求没有发送: no vocabulary host", output)
        self.assertNotIn("url ", output)
        rest = []
        while True:
            line = run.front.read_line()
            if not line:
                return rest
            rest.append(line)

    def test_three_utterances_give_three_lines(self):
        samples = (square(500, 0) + square(1000, 9000) + square(1000, 0) +
                   square(1500, 6000) + square(1000, 0) + square(800, 4000) + square(1500, 0))
        run = self.run_service(samples)
        results = self.read_results(run, 3)
        self.assertEqual([(int(r["n"]), int(r["peak"])) for r in results],
                         [(1, 9000), (2, 6000), (3, 4000)])
        # Longer speech, longer time; the stand-in measures from its first to its last
        # 10 ms frame of speech.
        self.assertLess(float(results[2]["s"]), float(results[0]["s"]))
        self.assertLess(float(results[0]["s"]), float(results[1]["s"]))
        path = results[0]["path"]
        self.assertTrue(path.endswith("-R.mp3"), path)
        self.assertEqual({(r["name"], r["path"]) for r in results}, {("R", path)})
        self.assertIn("选择的type 1", run.output())
        self.assertIn("[Mic] 最小音量 50 \n", run.output())
        self.assertEqual(self.finish(run), [])
        self.assertGreater(os.path.getsize(path), 0)

    def test_an_utterance_after_failures_is_recognised(self):
        # The first session cannot begin, and the first utterance's result cannot be
        # fetched at its end point: the engine prints both, collects the utterance all the
        # same, and the next utterance begins a session of its own.
        samples = (square(500, 0) + square(1000, 9000) + square(1000, 0) +
                   square(1000, 5000) + square(1500, 0))
        run = self.run_service(samples, {
            "MSC_STANDIN_FAIL": "QISRSessionBegin=10101,times=1;QISRGetResult.stream=10104,times=1"})
        results = self.read_results(run, 2)
        self.assertEqual([(int(r["n"]), int(r["peak"])) for r in results],
                         [(1, 9000), (2, 5000)])
        out = run.output()
        self.assertIn("\nQISRSessionBegin failed! error code:10101\n", out)
        self.assertIn("\nQISRGetResult[147] failed! error code: 10104\n", out)
        self.assertEqual(self.finish(run), [])

    def test_each_channel_of_a_stereo_device_has_its_own_sessions(self):
        left = square(300, 0) + square(1000, 9000) + square(1500, 0)
        right = square(800, 0) + square(600, 5000) + square(1400, 0)
        tmp = tempfile.mkdtemp(prefix="sonivex_xunfei.")
        self.addCleanup(shutil.rmtree, tmp, True)
        wav = os.path.join(tmp, "array.wav")
        with wave.open(wav, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(16000)
            frames = [v for pair in zip(left, right) for v in pair]
            w.writeframes(struct.pack("<%dh" % len(frames), *frames))
        run = Run(self, devices=None, route={"Array": stereo("L", "R"), **engine(0)},
                  extra_env={"SONIVEX_AUDIO_DEVICES": "Array=file:%s,speed=4,eof=silence" % wav,
                             "SONIVEX_XUNFEI_APP_ID": APP_ID}).start()
        results = self.read_results(run, 2)
        # The two engines' utterances end on their own workers, in either order.
        self.assertEqual({(r["name"], int(r["peak"])) for r in results},
                         {("L", 9000), ("R", 5000)})
        self.assertEqual(sorted(int(r["n"]) for r in results), [1, 2])
        self.assertIn("选择的type 2", run.output())
        self.assertEqual(self.finish(run), [])

    def test_a_failed_login_fails_the_device(self):
        run = Run(self, devices=None, route={"Mic": mono("R"), **engine(0)}, extra_env={
            "SONIVEX_AUDIO_DEVICES": "Mic=file:/dev/null",
            "SONIVEX_XUNFEI_APP_ID": APP_ID, "MSC_STANDIN_FAIL": "MSPLogin=10300"})
        run.start(0)
        self.assertEqual(run.line(), '{"errorMsg":"部分麦克风打开失败","errorCode":"-3",'
                         '"msgType":"error"}\n'.encode("gbk"))
        run.wait_output("MSPLogin failed , Error code 10300.\n")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
