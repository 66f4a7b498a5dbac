#!/usr/bin/python3
"""Loads libsonivex.so with ctypes, as another program would, with signatures written from
service/api/include/sonivex.h: lists file devices, opens a device with a callback of its own,
drives each engine kind against its stand-in, and checks the answers for handle 0 and kind 4.

usage: test_sonivex_api.py LIBSONIVEX GROUP [STAND-IN PATHS ...]
Each group runs in its own process (the library keeps process-wide state: settings, SDKs).
"""
import ctypes
import math
import os
import re
import struct
import sys
import tempfile
import threading
import time
import unittest
import wave
from ctypes import CFUNCTYPE, POINTER, byref, c_char_p, c_int, c_int64, c_uint16
from ctypes import c_void_p, create_string_buffer

LIB = sys.argv[1] if len(sys.argv) > 1 else None
GROUP = sys.argv[2] if len(sys.argv) > 2 else None
EXTRA = sys.argv[3:]

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from nimbrel_home import make_nimbrel_home  # noqa: E402

GUARD = 60.0  # seconds; a failure guard only

# ---- sonivex.h ----
ASRResultCallback = CFUNCTYPE(c_int, c_int64, c_int, c_uint16, c_char_p, c_char_p, c_int)
ASR_CHANNEL_MONO, ASR_CHANNEL_LEFT, ASR_CHANNEL_RIGHT = 100, 101, 102
ASR_OPT_SPEAKER_ID = 100
ASR_ENGINE_XUNFEI, ASR_ENGINE_CLIENT, ASR_ENGINE_CLOUD = 1, 2, 3


def load(path):
    lib = ctypes.CDLL(path)
    lib.ASRGetDeviceCount.argtypes = []
    lib.ASRGetDeviceCount.restype = c_int
    lib.ASRGetDeviceName.argtypes = [c_int, c_char_p]
    lib.ASRGetDeviceName.restype = c_int
    lib.ASROpen.argtypes = [c_int, c_int, c_char_p, c_char_p, c_int, ASRResultCallback]
    lib.ASROpen.restype = c_int64
    lib.ASRSetOpt.argtypes = [c_int64, c_int, c_void_p, c_int]
    lib.ASRSetOpt.restype = c_int
    lib.ASRClose.argtypes = [c_int64]
    lib.ASRClose.restype = c_int
    lib.ASRXXOpen.argtypes = [c_int, c_char_p, c_int]
    lib.ASRXXOpen.restype = c_int64
    lib.ASRXXSRRun.argtypes = [c_int64, c_void_p, c_int, c_void_p, POINTER(c_int)]
    lib.ASRXXSRRun.restype = c_int
    lib.ASRXXClose.argtypes = [c_int64]
    lib.ASRXXClose.restype = c_int
    return lib


def gbk(text):
    return text.encode("gbk")


def wait_for(done, guard=GUARD):
    deadline = time.monotonic() + guard
    while not done():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def tone_pcm(seconds, level=9000, freq=440.0):
    n = int(16000 * seconds)
    return struct.pack("<%dh" % n, *(int(level * math.sin(2 * math.pi * freq * i / 16000))
                                     for i in range(n)))


def silence_pcm(seconds):
    return b"\0\0" * int(16000 * seconds)


def write_wav(path, pcm, channels=1):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(pcm)
    return path


class ApiCase(unittest.TestCase):
    """A fresh documents folder (the service's settings) and the library, loaded once."""
    lib = None
    home = None

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory(prefix="sonivex_api.")
        os.environ["HOME"] = cls.home.name
        os.environ["XDG_DOCUMENTS_DIR"] = os.path.join(cls.home.name, "Documents")
        os.environ["XDG_STATE_HOME"] = os.path.join(cls.home.name, "state")
        os.makedirs(os.environ["XDG_DOCUMENTS_DIR"])
        if ApiCase.lib is None:
            ApiCase.lib = load(LIB)

    @classmethod
    def tearDownClass(cls):
        cls.home.cleanup()

    def use_devices(self, entries):
        """SONIVEX_AUDIO_DEVICES from (name, path, options) triples; the library reads it at
        every call."""
        os.environ["SONIVEX_AUDIO_DEVICES"] = ";".join(
            "%s=file:%s%s" % (name, path, options) for name, path, options in entries)


class DeviceListTest(ApiCase):
    def test_lists_the_file_devices_with_their_names(self):
        wav = write_wav(os.path.join(self.home.name, "a.wav"), silence_pcm(0.5))
        self.use_devices([("会议室", wav, ""), ("USB Mic", wav, ",speed=2")])
        lib = self.lib
        self.assertEqual(lib.ASRGetDeviceCount(), 2)
        name = create_string_buffer(b"x" * 31, 32)
        self.assertEqual(lib.ASRGetDeviceName(0, name), 1)
        self.assertEqual(name.value, gbk("会议室"))
        self.assertEqual(lib.ASRGetDeviceName(1, name), 1)
        self.assertEqual(name.value, b"USB Mic")
        for unknown in (2, 99, -1):
            name = create_string_buffer(b"x" * 31, 32)
            self.assertEqual(lib.ASRGetDeviceName(unknown, name), -1, unknown)
            self.assertEqual(name.raw[0], 0, unknown)

    def test_no_microphone(self):
        os.environ["SONIVEX_AUDIO_DEVICES"] = ""
        self.assertEqual(self.lib.ASRGetDeviceCount(), 0)
        callback = ASRResultCallback(lambda *args: 0)
        self.assertEqual(self.lib.ASROpen(5, 0, b"R", b"127.0.0.1", 1, callback), 0)


class AnswersTest(ApiCase):
    def test_handle_zero(self):
        lib = self.lib
        speaker = c_uint16(7)
        self.assertEqual(lib.ASRSetOpt(0, ASR_OPT_SPEAKER_ID, byref(speaker), 2), -1)
        self.assertEqual(lib.ASRClose(0), -1)
        self.assertEqual(lib.ASRXXClose(0), -1)
        out = create_string_buffer(b"untouched", 64)
        out_len = c_int(64)
        audio = silence_pcm(0.1)
        self.assertEqual(lib.ASRXXSRRun(0, audio, len(audio), out, byref(out_len)), -1)
        self.assertEqual(out_len.value, 64)
        self.assertEqual(out.value, b"untouched")

    def test_engine_kinds_outside_one_to_three(self):
        for kind in (4, 0, -1, 100):
            self.assertEqual(self.lib.ASRXXOpen(kind, b"127.0.0.1", 80), -1, kind)


class Results:
    """What a device's callback received, kept from whatever thread the engine reports on."""

    def __init__(self):
        self.lock = threading.Lock()
        self.items = []
        self.callback = ASRResultCallback(self.receive)

    def receive(self, device, channel, speaker, sound_path, text, text_len):
        with self.lock:
            self.items.append((device, channel, speaker, sound_path, text, text_len))
        return 1

    def all(self):
        with self.lock:
            return list(self.items)


def run_blocks(test, lib, handle, audio, block, capacity):
    """Feeds audio through ASRXXSRRun in blocks; the bytes each call copied, in order. The
    buffer has room for capacity bytes plus a guard that must stay untouched."""
    outputs = []
    for offset in range(0, len(audio), block):
        piece = audio[offset:offset + block]
        outputs.append(run_once(test, lib, handle, piece, capacity))
    return outputs


def run_once(test, lib, handle, data, capacity, expect=1):
    guard = b"\xa5" * 64
    out = create_string_buffer(b"\xa5" * (capacity + len(guard)), capacity + len(guard))
    out_len = c_int(capacity)
    answer = lib.ASRXXSRRun(handle, data, len(data) if data is not None else 0, out,
                            byref(out_len))
    test.assertEqual(answer, expect)
    test.assertTrue(0 <= out_len.value <= capacity, out_len.value)
    test.assertEqual(out.raw[capacity:], guard, "written past the capacity")
    return out.raw[:out_len.value]


class CloudServer:
    """The stand-in cloud server (standins/cloud) on a free port, with throw-away
    certificates; KEY_ID:SECRET is the one credential it accepts."""
    KEY_ID = "LTAI5tApiTest0001"
    SECRET = "api-test-secret-not-for-use"

    def __init__(self, cloud_dir):
        import select
        import subprocess
        self.tmp = tempfile.TemporaryDirectory(prefix="sonivex_api_cloud.")
        subprocess.run(["sh", os.path.join(cloud_dir, "make_test_certs.sh"), self.tmp.name],
                       check=True, timeout=GUARD, stdout=subprocess.DEVNULL)
        self.ca = os.path.join(self.tmp.name, "ca.pem")
        self.record = os.path.join(self.tmp.name, "record.jsonl")
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(cloud_dir, "cloud_server.py"), "--port", "0",
             "--cert", os.path.join(self.tmp.name, "server.pem"),
             "--key", os.path.join(self.tmp.name, "server.key"),
             "--credential", self.KEY_ID + ":" + self.SECRET, "--record", self.record],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        ready, _, _ = select.select([self.proc.stdout], [], [], GUARD)
        line = self.proc.stdout.readline().decode() if ready else ""
        if not line.startswith("listening on 127.0.0.1:"):
            self.stop()
            raise AssertionError("the stand-in cloud server did not start: %r" % line)
        self.port = int(line.rsplit(":", 1)[1])

    def events(self, name):
        import json
        with open(self.record, encoding="utf-8") as f:
            entries = [json.loads(line) for line in f if line.strip()]
        return [e for e in entries if e.get("event") == name]

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(GUARD)
        except Exception:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.tmp.cleanup()


class CloudEngineTest(ApiCase):
    """Kind 3 and device types 5/6 against the stand-in cloud server. EXTRA: CLOUD_DIR."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.cloud = CloudServer(EXTRA[0])
        os.environ["SONIVEX_CA_FILE"] = cls.cloud.ca
        os.environ["SONIVEX_CLOUD_ACCESS_KEY_ID"] = CloudServer.KEY_ID
        os.environ["SONIVEX_CLOUD_ACCESS_KEY_SECRET"] = CloudServer.SECRET
        os.environ["SONIVEX_CLOUD_APP_KEY"] = "api-test-app"

    @classmethod
    def tearDownClass(cls):
        cls.cloud.stop()
        super().tearDownClass()

    def test_audio_goes_to_the_server_and_nothing_comes_back_here(self):
        import hashlib
        lib = self.lib
        handle = lib.ASRXXOpen(ASR_ENGINE_CLOUD, b"127.0.0.1", self.cloud.port)
        self.assertGreater(handle, 0)
        audio = silence_pcm(0.3) + tone_pcm(1.5) + silence_pcm(1.0)
        for offset in range(0, len(audio), 10000):
            piece = audio[offset:offset + 10000]
            out = create_string_buffer(b"untouched", 64)
            out_len = c_int(64)
            self.assertEqual(lib.ASRXXSRRun(handle, piece, len(piece), out, byref(out_len)), 1)
            self.assertEqual((out_len.value, out.value), (64, b"untouched"))
        self.assertEqual(lib.ASRXXClose(handle), 1)
        self.assertTrue(wait_for(lambda: self.cloud.events("ws_end")))
        end = self.cloud.events("ws_end")[-1]
        self.assertEqual(end["audio_bytes"], len(audio))
        self.assertEqual(end["audio_sha256"], hashlib.sha256(audio).hexdigest())
        self.assertGreater(end["results"], 0)  # recognised, and dropped for want of a callback
        self.assertEqual(lib.ASRXXClose(handle), -1)

    def test_a_device_delivers_to_the_callers_callback(self):
        wav = write_wav(os.path.join(self.home.name, "cloud.wav"),
                        silence_pcm(0.3) + tone_pcm(1.5) + silence_pcm(1.5))
        self.use_devices([("Mic", wav, ",speed=4,eof=silence")])
        results = Results()
        role = gbk("主持人")
        handle = self.lib.ASROpen(5, 0, role, b"127.0.0.1", self.cloud.port, results.callback)
        self.assertNotEqual(handle, 0)
        speaker = c_uint16(0x129A)
        self.assertEqual(self.lib.ASRSetOpt(handle, ASR_OPT_SPEAKER_ID, byref(speaker), 2), 1)
        self.assertTrue(wait_for(lambda: any(b'"status_code":0' in r[4] for r in results.all())))
        self.assertEqual(self.lib.ASRClose(handle), 1)
        for device, channel, speaker_id, sound_path, text, text_len in results.all():
            self.assertEqual((device, channel), (handle, ASR_CHANNEL_MONO))
            self.assertTrue(sound_path.decode().endswith("-主持人.mp3"), sound_path)
            self.assertTrue(text.startswith(b"{"), text)
            self.assertEqual(text_len, len(text))
        final = [r for r in results.all() if b'"status_code":0' in r[4]][0]
        self.assertIn('"text":"今天天气很好"'.encode("gbk"), final[4])
        self.assertEqual(final[2], 0x129A)  # set before the sentence ended
        self.assertEqual(self.lib.ASRClose(handle), -1)

    def test_an_unreachable_host_ends_the_process_with_code_0(self):
        import socket
        import subprocess
        with socket.socket() as s:  # a port nobody listens on
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        child = subprocess.run(
            [sys.executable, os.path.abspath(__file__), LIB, "open-cloud-engine",
             "127.0.0.1", str(port)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            timeout=GUARD)
        self.assertEqual(child.returncode, 0, child.stdout.decode(errors="replace"))
        self.assertNotIn(b"ASRXXOpen answered", child.stdout)


UTTERANCE = re.compile("^第(\\d+)句：时长(\\d+\\.\\d)秒，峰值(\\d+)。$")


def utterances(text):
    """A run of iFlytek stand-in results (code page 936) split into its sentences."""
    parts = [p + "。" for p in text.decode("gbk").split("。") if p]
    return [UTTERANCE.match(p).groups() for p in parts]


class XunfeiEngineTest(ApiCase):
    """Kind 1 and device types 1/2 against the stand-in libmsc.so."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ["SONIVEX_XUNFEI_APP_ID"] = "20261214"
        os.environ["MSC_STANDIN_APPID"] = "20261214"

    def test_results_come_back_in_the_buffer(self):
        lib = self.lib
        handle = lib.ASRXXOpen(ASR_ENGINE_XUNFEI, None, 0)
        self.assertGreater(handle, 0)
        audio = (silence_pcm(0.2) + tone_pcm(1.0) + silence_pcm(0.8) + tone_pcm(0.5, 12000)
                 + silence_pcm(0.8))
        outputs = run_blocks(self, lib, handle, audio, 3000, 256)
        texts = [o for o in outputs if o]
        self.assertEqual(len(texts), 2, outputs)
        self.assertEqual([(n, s) for n, s, _ in utterances(b"".join(texts))],
                         [("1", "1.0"), ("2", "0.5")])
        # The end of an utterance in the middle of speech: its result comes with the call.
        self.assertEqual(run_blocks(self, lib, handle, tone_pcm(0.4), 6400, 256), [b"", b""])
        last = run_once(self, lib, handle, None, 256)
        self.assertEqual([(n, s) for n, s, _ in utterances(last)], [("3", "0.4")])
        self.assertEqual(lib.ASRXXClose(handle), 1)
        self.assertEqual(lib.ASRXXClose(handle), -1)

    def test_a_result_longer_than_the_capacity_is_cut_at_a_character(self):
        lib = self.lib
        handle = lib.ASRXXOpen(ASR_ENGINE_XUNFEI, None, 0)
        self.assertGreater(handle, 0)
        run_blocks(self, lib, handle, tone_pcm(1.0), 8000, 10)
        cut = run_once(self, lib, handle, None, 10)
        # "第1句：时" is 9 bytes; the next character would need 11.
        self.assertEqual(cut, "第1句：时".encode("gbk"))
        # Without a capacity nothing is copied.
        run_blocks(self, lib, handle, tone_pcm(1.0), 8000, 0)
        self.assertEqual(run_once(self, lib, handle, None, 0), b"")
        self.assertEqual(lib.ASRXXClose(handle), 1)

    def test_a_device_delivers_to_the_callers_callback(self):
        wav = write_wav(os.path.join(self.home.name, "xunfei.wav"),
                        silence_pcm(0.3) + tone_pcm(1.2) + silence_pcm(1.0) + tone_pcm(0.6)
                        + silence_pcm(3.0))
        self.use_devices([("Mic", wav, ",speed=4,eof=silence")])
        results = Results()
        handle = self.lib.ASROpen(1, 0, gbk("张三"), None, 0, results.callback)
        self.assertNotEqual(handle, 0)
        self.assertTrue(wait_for(lambda: len(results.all()) >= 2))
        self.assertEqual(self.lib.ASRClose(handle), 1)
        got = results.all()
        for device, channel, speaker, sound_path, text, text_len in got:
            self.assertEqual((device, channel, speaker), (handle, ASR_CHANNEL_MONO, 0))
            self.assertTrue(sound_path.decode().endswith("-张三.mp3"), sound_path)
            self.assertTrue(os.path.isfile(sound_path.decode()), sound_path)
            self.assertEqual(text_len, len(text))
        self.assertEqual([(n, s) for n, s, _ in utterances(b"".join(r[4] for r in got))],
                         [("1", "1.2"), ("2", "0.6")])


def sentence_line(begin, sentence_id, status, text):
    """A client-library engine's result line, in code page 936."""
    return ('{"begin_time":%d,"end_time":-1,"sentence_id":%d,"status_code":%d,"text":"%s"}'
            % (begin, sentence_id, status, text)).encode("gbk")


class Recogniser:
    """The stand-in recogniser program on a free port, with its options."""

    def __init__(self, program, *options):
        import select
        import subprocess
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self.proc = subprocess.Popen([program, "--port", "0", *options],
                                     stdout=subprocess.PIPE, env=env)
        ready, _, _ = select.select([self.proc.stdout], [], [], GUARD)
        line = self.proc.stdout.readline().decode() if ready else ""
        if not line.startswith("listening on 127.0.0.1:"):
            self.stop()
            raise AssertionError("the stand-in recogniser did not start: %r" % line)
        self.port = int(line.rsplit(":", 1)[1])

    def stop(self):
        self.proc.terminate()
        self.proc.wait(GUARD)
        self.proc.stdout.close()


class ClientEngineTest(ApiCase):
    """Kind 2 and device types 3/4: libQalvo_SDK.so -> libTalvexProxy.so -> the stand-in
    recogniser. EXTRA: TALVEX_PROXY RECOGNISER_STANDIN."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        home = os.path.join(cls.home.name, "nimbrel")
        os.makedirs(home)
        make_nimbrel_home(home, EXTRA[0],
                          "[engine]\nsample_rate=16000\n[default]\nstream=3\naudio_format=6\n")
        os.environ["NIMBREL_HOME"] = home

    def recogniser(self, *options):
        server = Recogniser(EXTRA[1], *options)
        self.addCleanup(server.stop)
        return server

    def test_partial_lines_come_back_in_the_buffer(self):
        server = self.recogniser(
            "--reply", "default,status=2,say=1000:今天", "--reply", "default,status=2,say=1000:今天天气",
            "--reply", "default,status=2,say=5000:很好", "--reply", "default,status=2,say=0:完")
        lib = self.lib
        handle = lib.ASRXXOpen(ASR_ENGINE_CLIENT, b"127.0.0.1", server.port)
        self.assertGreater(handle, 0)
        block = tone_pcm(0.2)
        z = b"\0\0"
        self.assertEqual(run_once(self, lib, handle, block, 512), sentence_line(1000, 0, 1, "今天") + z)
        self.assertEqual(run_once(self, lib, handle, block, 512),
                         sentence_line(1000, 0, 1, "今天天气") + z)
        # The final line of the first sentence goes to the callback only, so not here.
        self.assertEqual(run_once(self, lib, handle, block, 512), sentence_line(5000, 1, 1, "很好") + z)
        # The end of the stream: the closing answer's texts, without JSON.
        self.assertEqual(run_once(self, lib, handle, None, 512), "完".encode("gbk") + z)
        self.assertEqual(lib.ASRXXClose(handle), 1)
        self.assertEqual(lib.ASRXXClose(handle), -1)

    def test_lines_that_do_not_fit_the_capacity_are_left_out_whole(self):
        server = self.recogniser(
            "--reply", "default,status=2,say=1000:今天天气很好",
            "--reply", "default,status=2,say=3000:甲;4000:乙",
            "--reply", "default,status=2,say=6000:丙")
        lib = self.lib
        handle = lib.ASRXXOpen(ASR_ENGINE_CLIENT, b"127.0.0.1", server.port)
        self.assertGreater(handle, 0)
        block = tone_pcm(0.2)
        first = sentence_line(1000, 0, 1, "今天天气很好") + b"\0\0"
        self.assertEqual(run_once(self, lib, handle, block, len(first) - 1), b"")
        # Two partial lines; room for the first and half the second.
        second = sentence_line(3000, 1, 1, "甲") + b"\0\0"
        self.assertEqual(run_once(self, lib, handle, block, len(second) + 30), second)
        self.assertEqual(run_once(self, lib, handle, block, 0), b"")
        self.assertEqual(lib.ASRXXClose(handle), 1)

    def test_a_device_delivers_to_the_callers_callback(self):
        server = self.recogniser("--sentences")
        wav = write_wav(os.path.join(self.home.name, "client.wav"),
                        silence_pcm(0.3) + tone_pcm(1.2) + silence_pcm(1.0) + tone_pcm(0.6)
                        + silence_pcm(2.0))
        self.use_devices([("Mic", wav, ",speed=4,eof=silence")])
        results = Results()
        handle = self.lib.ASROpen(3, 0, gbk("李四"), b"127.0.0.1", server.port,
                                  results.callback)
        self.assertNotEqual(handle, 0)
        finals = lambda: [r for r in results.all() if b'"status_code":0' in r[4]]
        self.assertTrue(wait_for(lambda: len(finals()) >= 1))
        self.assertEqual(self.lib.ASRClose(handle), 1)
        for device, channel, speaker, sound_path, text, text_len in results.all():
            self.assertEqual((device, channel, speaker), (handle, ASR_CHANNEL_MONO, 0))
            self.assertTrue(sound_path.decode().endswith("-李四.mp3"), sound_path)
            self.assertTrue(text.startswith(b'{"begin_time":'), text)
            self.assertEqual(text_len, len(text))
        self.assertIn("第1句".encode("gbk"), finals()[0][4])


def open_cloud_engine(host, port):
    """Child of test_an_unreachable_host...: the open itself must end the process."""
    lib = load(LIB)
    handle = lib.ASRXXOpen(ASR_ENGINE_CLOUD, host.encode(), int(port))
    print("ASRXXOpen answered %d" % handle, flush=True)
    sys.exit(3)


GROUPS = {cls.__name__: cls for cls in (DeviceListTest, AnswersTest, CloudEngineTest, XunfeiEngineTest,
                                               ClientEngineTest)}

if __name__ == "__main__":
    if GROUP == "open-cloud-engine":
        open_cloud_engine(*EXTRA)
    if GROUP not in GROUPS:
        sys.exit("usage: test_sonivex_api.py LIBSONIVEX {%s} [...]" % "|".join(GROUPS))
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(GROUPS[GROUP])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
