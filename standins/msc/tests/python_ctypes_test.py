#!/usr/bin/python3
"""Loads libmsc.so with ctypes and recognises a WAV file that Python's own wave module wrote:
its 44-byte header opens every session, and every result must decode with Python's strict
GB2312 codec.

usage: python_ctypes_test.py LIBMSC
"""
import ctypes
import io
import math
import struct
import sys
import unittest
import wave
from ctypes import byref, c_char_p, c_int, c_uint, c_void_p

LIBRARY = sys.argv[1] if len(sys.argv) > 1 else None
PARAMS = (b"sub = iat, domain = iat, language = zh_ch, accent = mandarin, "
          b"sample_rate = 16000, result_type = plain, result_encoding = gb2312")


def wav_bytes(stretches):
    """16 kHz 16-bit mono: (ms, amplitude) stretches of a 500 Hz sine, 0 for silence."""
    frames = bytearray()
    for ms, amplitude in stretches:
        for n in range(ms * 16):
            v = round(amplitude * math.sin(2 * math.pi * 500 * n / 16000))
            frames += struct.pack("<h", v)
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(bytes(frames))
    return out.getvalue()


class MscCtypesTest(unittest.TestCase):
    def setUp(self):
        self.lib = ctypes.CDLL(LIBRARY)
        self.lib.MSPLogin.argtypes = [c_char_p, c_char_p, c_char_p]
        self.lib.QISRSessionBegin.restype = c_void_p
        self.lib.QISRSessionBegin.argtypes = [c_char_p, c_char_p, ctypes.POINTER(c_int)]
        self.lib.QISRAudioWrite.argtypes = [c_void_p, c_char_p, c_uint, c_int,
                                            ctypes.POINTER(c_int), ctypes.POINTER(c_int)]
        self.lib.QISRGetResult.restype = c_char_p
        self.lib.QISRGetResult.argtypes = [c_void_p, ctypes.POINTER(c_int), c_int,
                                           ctypes.POINTER(c_int)]
        self.lib.QISRSessionEnd.argtypes = [c_void_p, c_char_p]
        self.assertEqual(self.lib.MSPLogin(None, None, b"appid = 12345678, work_dir = ."), 0)

    def tearDown(self):
        self.assertEqual(self.lib.MSPLogout(), 0)

    def test_three_utterances_of_a_wave_file(self):
        data = wav_bytes([(400, 0), (600, 4000), (900, 0), (1100, 8000), (900, 0),
                          (800, 16000), (900, 0)])
        self.assertEqual(data[36:40], b"data")  # a 44-byte header, sizes filled in
        header, pcm = data[:44], data[44:]
        texts, endpoints, session = [], 0, None
        ep, rs, err = c_int(), c_int(), c_int()

        def finish():
            self.assertEqual(self.lib.QISRAudioWrite(session, None, 0, 4, byref(ep), byref(rs)), 0)
            while rs.value != 5:
                text = self.lib.QISRGetResult(session, byref(rs), 0, byref(err))
                self.assertEqual(err.value, 0)
                if text:
                    texts.append(text)
            self.assertEqual(self.lib.QISRSessionEnd(session, b""), 0)

        for at in range(0, len(pcm), 8192):
            if session is None:
                session = self.lib.QISRSessionBegin(None, PARAMS, byref(err))
                self.assertEqual(err.value, 0)
                self.assertEqual(self.lib.QISRAudioWrite(session, header, 44, 2, byref(ep),
                                                         byref(rs)), 0)
            chunk = pcm[at:at + 8192]
            self.assertEqual(self.lib.QISRAudioWrite(session, chunk, len(chunk), 2, byref(ep),
                                                     byref(rs)), 0)
            if rs.value == 0:
                text = self.lib.QISRGetResult(session, byref(rs), 0, byref(err))
                self.assertEqual(err.value, 0)
                if text:
                    texts.append(text)
            if ep.value == 3:
                endpoints += 1
                finish()
                session = None
        if session is not None:
            finish()

        self.assertEqual(endpoints, 3)
        self.assertEqual([t.decode("gb2312", errors="strict") for t in texts],
                         ["第1句：时长0.6秒，峰值4000。", "第2句：时长1.1秒，峰值8000。",
                          "第3句：时长0.8秒，峰值16000。"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
