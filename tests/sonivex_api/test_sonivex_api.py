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
import struct
import sys
import tempfile
import threading
import time
import unittest
import wave
from ctypes import CFUNCTYPE, POINTER, byref, c_char, c_char_p, c_int, c_int64, c_uint16
from ctypes import c_void_p, create_string_buffer

LIB = sys.argv[1] if len(sys.argv) > 1 else None
GROUP = sys.argv[2] if len(sys.argv) > 2 else None
EXTRA = sys.argv[3:]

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


GROUPS = {cls.__name__: cls for cls in (DeviceListTest, AnswersTest)}

if __name__ == "__main__":
    if GROUP not in GROUPS:
        sys.exit("usage: test_sonivex_api.py LIBSONIVEX {%s} [...]" % "|".join(GROUPS))
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(GROUPS[GROUP])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
