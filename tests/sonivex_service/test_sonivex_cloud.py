#!/usr/bin/python3
"""Black-box tests of the cloud real-time engine (engine 4): the real Sonivex, with WAV file
microphones, streaming over wss:// through the real-time SDK to the stand-in cloud server.

Usage: test_sonivex_cloud.py SONIVEX FRONTEND_DIR CLOUD_DIR [TestClass ...]

The service runs through the stand-in front end as in test_sonivex_service.py (class Run);
the server is the one of test_sonivex_hotwords.py (class CloudServer), whose record tells
what reached it.
"""

import json
import math
import os
import re
import shutil
import struct
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_sonivex_hotwords import KEY_ID, SECRET, CloudServer  # noqa: E402
from test_sonivex_service import Run, engine, error_line, mono, stereo  # noqa: E402

SERVER_CONNECTION = error_line("与服务器连接错误", -6)


def tone(ms, amplitude=8000):
    return [int(amplitude * math.sin(i * 0.2)) for i in range(ms * 16)]


def silence(ms):
    return [0] * (ms * 16)


def write_wav(path, channels):
    """A 16 kHz 16-bit WAV file with one sample list per channel."""
    frames = list(zip(*channels))
    with wave.open(path, "wb") as w:
        w.setnchannels(len(channels))
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(b"".join(struct.pack("<%dh" % len(f), *f) for f in frames))


def records(cloud, event):
    with open(cloud.record, encoding="utf-8") as f:
        entries = [json.loads(line) for line in f if line.strip()]
    return [e for e in entries if e.get("event") == event]


class CloudRun:
    """Sonivex with engine 4 on the stand-in server and one WAV file microphone."""

    def __init__(self, test, cloud, channels, section, env=None, options="speed=2",
                 engine_section=True):
        tmp = tempfile.mkdtemp(prefix="sonivex_cloud.")
        test.addCleanup(shutil.rmtree, tmp, True)
        wav = os.path.join(tmp, "mic.wav")
        write_wav(wav, channels)
        route = {"Mic": section, **(engine(4) if engine_section else {}),
                 "Ip地址和端口": {"阿里Ip": "127.0.0.1", "阿里端口": str(cloud.port)}}
        extra = {"SONIVEX_AUDIO_DEVICES": "Mic=file:%s,%s,eof=silence" % (wav, options),
                 "SONIVEX_CA_FILE": cloud.ca,
                 "SONIVEX_CLOUD_ACCESS_KEY_ID": KEY_ID,
                 "SONIVEX_CLOUD_ACCESS_KEY_SECRET": SECRET,
                 "SONIVEX_CLOUD_APP_KEY": "123456789-standin-app"}
        for key, value in (env or {}).items():
            if value is None:
                extra.pop(key, None)
            else:
                extra[key] = value
        self.run = Run(test, devices=None, route=route, extra_env=extra)

    def results_until_final(self):
        """Result lines (decoded) up to and including the first final one."""
        lines = []
        while True:
            fields = json.loads(self.run.line().decode("gbk"))
            lines.append(fields)
            if fields.get("msgType") == "error" or fields.get("status_code") == 0:
                return lines

    def rest(self):
        """Every line still in the pipe after the service ended."""
        lines = []
        while True:
            line = self.run.front.read_line()
            if not line:
                return lines
            lines.append(line)


class EngineTest(unittest.TestCase):

    def test_wav_file_gives_partial_and_final_lines_in_code_page_936(self):
        cloud = CloudServer(self)
        # No engine in the settings: the cloud engine is the default.
        c = CloudRun(self, cloud, [silence(300) + tone(1500) + silence(3000)], mono("主持人"),
                     engine_section=False)
        run = c.run.start()
        lines = c.results_until_final()
        partial, final = lines[0], lines[-1]
        for fields in lines:
            self.assertEqual(fields["msgType"], "success", fields)
            self.assertEqual((fields["name"], fields["asrType"]), ("主持人", "4"))
            self.assertRegex(fields["soundPath"], re.escape(
                os.path.join(run.settings, "Sound", "AddInSound", "")) + r".*-主持人\.mp3$")
            self.assertEqual(set(fields) - {"name", "asrType", "soundPath", "msgType"},
                             {"begin_time", "end_time", "sentence_id", "status_code", "text"})
        self.assertEqual((partial["status_code"], partial["end_time"]), (1, -1))
        self.assertTrue("今天天气很好".startswith(partial["text"]), partial)
        self.assertEqual(final["text"], "今天天气很好")
        self.assertGreater(final["end_time"], final["begin_time"])

        run.send(b"00")
        self.assertEqual(run.exit_code(), 1, run.output()[-2000:] + run.errors())
        self.assertIn("ALI URL wss://127.0.0.1:%d/realtime \n" % cloud.port, run.output())
        self.assertIn("ALi close code 1 \n", run.output())
        start, = records(cloud, "ws_start")
        self.assertEqual(start["verdict"], "ok")
        self.assertEqual((start["user_id"], start["org_id"], start["sample_rate"],
                          start["response_mode"]), ("111", "123", 16000, 0))
        with open(run.route_path, "rb") as f:
            settings = f.read()
        self.assertIn(("热词Id=" + start["vocabulary_id"]).encode("gbk"), settings)
        self.assertIn("当前引擎=4".encode("gbk"), settings)
        end, = records(cloud, "ws_end")
        self.assertEqual(end["end"], "completed")
        self.assertEqual(end["largest_frame"], 4096)
        self.assertNotIn(SECRET, run.output() + run.errors())

    def test_stereo_device_streams_each_channel_on_its_own(self):
        cloud = CloudServer(self)
        left = silence(300) + tone(1500) + silence(3000)
        right = silence(len(left) // 16)
        c = CloudRun(self, cloud, [left, right], stereo("左边", "右边"))
        run = c.run.start()
        lines = c.results_until_final()
        self.assertEqual({(f["name"], f["asrType"]) for f in lines}, {("左边", "4")})
        self.assertEqual(lines[-1]["text"], "今天天气很好")
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1, run.output()[-2000:] + run.errors())
        ends = records(cloud, "ws_end")
        self.assertEqual(len(ends), 2)
        self.assertEqual(sorted(e["finals"] for e in ends), [0, 1])
        self.assertEqual({e["end"] for e in ends}, {"completed"})


class FailureTest(unittest.TestCase):

    def assert_start_fails(self, cloud, env=None):
        c = CloudRun(self, cloud, [tone(1000)], mono("R"), env=env)
        run = c.run.start(0)
        self.assertEqual(run.line(), SERVER_CONNECTION)
        self.assertEqual(run.exit_code(), 0, run.output()[-2000:] + run.errors())
        self.assertEqual(c.rest(), [])
        self.assertNotIn(SECRET, run.output() + run.errors())
        return run

    def test_refused_start_gives_the_server_error_and_exit_code_0(self):
        cloud = CloudServer(self, ["refuse-start=maintenance"])
        run = self.assert_start_fails(cloud)
        start, = records(cloud, "ws_start")
        self.assertNotEqual(start["verdict"], "ok")
        self.assertIn("阿里 startNls 调用失败", run.output() + self.logs(run))

    def test_untrusted_server_certificate_is_refused(self):
        cloud = CloudServer(self)
        self.assert_start_fails(cloud, {"SONIVEX_CA_FILE": os.path.join(cloud.tmp,
                                                                        "other-ca.pem")})
        self.assertEqual(records(cloud, "ws_start"), [])
        self.assertTrue(records(cloud, "tls_failed"))

    def test_missing_credentials_are_named_and_the_start_fails(self):
        cloud = CloudServer(self)
        run = self.assert_start_fails(cloud, {"SONIVEX_CLOUD_ACCESS_KEY_SECRET": None})
        self.assertIn("CloudAccessKeySecret is not set: set SONIVEX_CLOUD_ACCESS_KEY_SECRET",
                      run.output())
        self.assertEqual(records(cloud, "ws_start"), [])

    def test_connection_dropped_mid_stream_gives_the_server_error_once_and_exit_code_1(self):
        # A stereo device: both streams lose their connection at about the same moment,
        # and the front end still hears of it once.
        cloud = CloudServer(self, ["drop-after=40000"])
        audio = tone(1500) + silence(600) + tone(6000)
        c = CloudRun(self, cloud, [audio, audio], stereo("L", "R"))
        run = c.run.start()
        lines = []
        while not lines or lines[-1] != SERVER_CONNECTION:
            lines.append(run.line())
        self.assertEqual(run.exit_code(), 1, run.output()[-2000:] + run.errors())
        self.assertEqual(c.rest(), [])
        self.assertEqual(lines.count(SERVER_CONNECTION), 1)
        self.assertIn("dropped_by_control", {e["end"] for e in records(cloud, "ws_end")})

    @staticmethod
    def logs(run):
        text = ""
        for folder, _, files in os.walk(run.state):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    text += f.read().decode("utf-8", errors="replace")
        return text



if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
