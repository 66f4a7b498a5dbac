#!/usr/bin/python3
"""Loads libQalvo_SDK.so with ctypes and recognises a WAV file through the real proxy and the
stand-in recogniser, walking the result trees with structures written from qalvo_sdk.h.

usage: test_sdk_ctypes.py LIBQALVO_SDK LIBTALVEXPROXY RECOGNISER_STANDIN
"""
import ctypes
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import wave
from ctypes import POINTER, Structure, Union, byref, c_char, c_char_p, c_float, c_int
from ctypes import c_ssize_t, c_void_p

SDK, PROXY, SERVER = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from nimbrel_home import make_nimbrel_home  # noqa: E402
c_intptr = c_ssize_t


# ---- records of qalvo_sdk.h ----
class CapabilityInfo(Structure):
    _fields_ = [("capName", c_char * 44), ("engineType", c_int)]


class CapabilityInfoList(Structure):
    _fields_ = [("count", c_int), ("items", POINTER(CapabilityInfo))]


class FreetalkElement(Structure):
    _fields_ = [(n, c_int) for n in
                ("nStartTime", "nEndTime", "nScore", "nPosInText", "nCountInText", "nFlag")]


AnalysisElement = FreetalkElement


class FreetalkElementList(Structure):
    _fields_ = [("nElementCount", c_int), ("pElementList", POINTER(FreetalkElement))]


AnalysisElementList = FreetalkElementList


class FreetalkSentence(Structure):
    _fields_ = [("pszText", c_char_p), ("nScore", c_int)]


GrammarSentence = FreetalkSentence


class FreetalkSegment(Structure):
    _fields_ = [("nStartTime", c_int), ("nEndTime", c_int), ("nResultCount", c_int),
                ("pSentenceResults", POINTER(FreetalkSentence)),
                ("pElementListResults", POINTER(FreetalkElementList))]


class FreetalkResult(Structure):
    _fields_ = [("nSegmentCount", c_int), ("pSegmentList", POINTER(FreetalkSegment))]


class GrammarSegment(Structure):
    _fields_ = [("nStartTime", c_int), ("nEndTime", c_int), ("nResultCount", c_int),
                ("pSentenceResults", POINTER(GrammarSentence))]


class GrammarResult(Structure):
    _fields_ = [("nResultCount", c_int), ("pSegmentResults", POINTER(GrammarSegment))]


class Keyword(Structure):
    _fields_ = [("nKeywordIndex", c_int), ("szText", c_char * 256), ("nStartTime", c_int),
                ("nEndTime", c_int), ("nScore", c_int)]


class KeywordspotResult(Structure):
    _fields_ = [("nKeywordCount", c_int), ("pKeywordResults", POINTER(Keyword))]


class SilenceResult(Structure):
    _fields_ = [("nStartTime", c_int), ("nEndTime", c_int)]


class AnalysisSentence(Structure):
    _fields_ = [("pszText", c_char_p), ("nScore", c_int), ("fSpeed", c_float)]


class AnalysisEmotion(Structure):
    _fields_ = [(n, c_int) for n in ("nStartTime", "nEndTime", "nScore", "nEmotion")]


class AnalysisSegment(Structure):
    _fields_ = [("nStartTime", c_int), ("nEndTime", c_int), ("nRole", c_int),
                ("nResultCount", c_int), ("pSentenceResults", POINTER(AnalysisSentence)),
                ("pElementListResults", POINTER(AnalysisElementList)),
                ("nEmotionCount", c_int), ("pEmotionResults", POINTER(AnalysisEmotion)),
                ("nKeywordCount", c_int), ("pKeywordResults", POINTER(Keyword))]


class AnalysisResult(Structure):
    _fields_ = [("nSilenceCount", c_int), ("pSilenceResults", POINTER(SilenceResult)),
                ("nSegmentCount", c_int), ("pSegmentResults", POINTER(AnalysisSegment))]


class ResultViews(Union):
    _fields_ = [("sFreetalkResult", FreetalkResult), ("sGrammarResult", GrammarResult),
                ("sKeywordspotResult", KeywordspotResult), ("sAnalysisResult", AnalysisResult)]


class RecogResult(Structure):
    _anonymous_ = ("views",)
    _fields_ = [("nEngineType", c_int), ("views", ResultViews)]


# Sizes the header asserts for LP64: the Python layout must be the C layout.
SIZES = {CapabilityInfo: 48, CapabilityInfoList: 16, FreetalkElement: 24,
         FreetalkElementList: 16, FreetalkSentence: 16, FreetalkSegment: 32, FreetalkResult: 16,
         GrammarSegment: 24, GrammarResult: 16, Keyword: 272, KeywordspotResult: 16,
         SilenceResult: 8, AnalysisSentence: 16, AnalysisEmotion: 16, AnalysisSegment: 64,
         AnalysisResult: 32, RecogResult: 40}

RESULT_READY = 0x2
PARAM_STREAM = 8
CHUNK = 8192


def load_sdk():
    lib = ctypes.CDLL(SDK)
    sig = {
        "Qalvo_Init": [c_char_p], "Qalvo_End": [],
        "Qalvo_GetCapabilityInfoList": [POINTER(CapabilityInfoList)],
        "Qalvo_ReleaseCapabilityInfoList": [POINTER(CapabilityInfoList)],
        "Qalvo_SessionStart": [c_char_p, POINTER(c_int)], "Qalvo_SessionStop": [c_int],
        "Qalvo_RecognizeStream": [c_int, c_void_p, c_int, c_int, POINTER(c_int)],
        "Qalvo_GetRecogResult": [c_int, POINTER(POINTER(RecogResult))],
        "Qalvo_FreeRecogResult": [c_int, POINTER(POINTER(RecogResult))],
        "Qalvo_GetParam": [c_int, c_int, POINTER(c_intptr)],
        "Qalvo_SetParam": [c_int, c_int, c_intptr],
    }
    for name, args in sig.items():
        fn = getattr(lib, name)
        fn.argtypes = args
        fn.restype = c_int
    return lib


def write_tone(path, seconds=1.0):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        n = int(16000 * seconds)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i * 0.1727)))
                               for i in range(n)))


def code_points(raw):
    return len(raw.decode("utf-8"))


class SdkThroughCtypes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory(prefix="qalvo_ctypes.")
        home = make_nimbrel_home(
            cls.home.name, PROXY,
            "[engine]\nsample_rate=16000\n[default]\naudio_format=6\nstream=1\n",
            log_name="sdk.log", log_pattern="%p %c %m%n")
        cls.wav = os.path.join(home, "tone.wav")
        write_tone(cls.wav)
        # The server is ASan-built itself; it needs no preloaded runtime.
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        cls.server = subprocess.Popen([SERVER, "--port", "0"], stdout=subprocess.PIPE, env=env)
        line = cls.server.stdout.readline().decode()
        assert line.startswith("listening on 127.0.0.1:"), line
        cls.address = line.split()[-1].encode()
        os.environ["NIMBREL_HOME"] = home
        cls.sdk = load_sdk()
        assert cls.sdk.Qalvo_Init(cls.address) == 0

    @classmethod
    def tearDownClass(cls):
        cls.sdk.Qalvo_End()
        cls.server.terminate()
        cls.server.wait(timeout=30)
        cls.home.cleanup()

    def recognise(self, capability):
        """Streams the WAV file through one session; every result record handed out."""
        sdk = self.sdk
        session = c_int(0)
        self.assertEqual(sdk.Qalvo_SessionStart(capability, byref(session)), 0)
        with wave.open(self.wav, "rb") as w:
            audio = w.readframes(w.getnframes())
        # A real-time session is closed by a call of its own; otherwise the last chunk says so.
        stream = c_intptr(0)
        realtime = (sdk.Qalvo_GetParam(session, PARAM_STREAM, byref(stream)) == 0
                    and 1 <= stream.value <= 3)
        chunks = [audio[i:i + CHUNK] for i in range(0, len(audio), CHUNK)]
        if realtime:
            calls = [(chunk, 0) for chunk in chunks] + [(None, 1)]
        else:
            calls = [(chunk, int(i == len(chunks) - 1)) for i, chunk in enumerate(chunks)]
        results = []
        for chunk, last in calls:
            status = c_int(0)
            buffer = ctypes.create_string_buffer(chunk, len(chunk)) if chunk else None
            code = sdk.Qalvo_RecognizeStream(session, buffer, len(chunk) if chunk else 0, last,
                                             byref(status))
            self.assertEqual(code, 0)
            if status.value & RESULT_READY:
                record = POINTER(RecogResult)()
                self.assertEqual(sdk.Qalvo_GetRecogResult(session, byref(record)), 0)
                results.append(self.walk(record.contents))
                self.assertEqual(sdk.Qalvo_FreeRecogResult(session, byref(record)), 0)
        self.assertEqual(sdk.Qalvo_SessionStop(session), 0)
        return session.value, results

    def check_elements(self, text, lists, count):
        """Each element points at a word of the sentence it belongs to."""
        self.assertTrue(lists)
        elements = lists[0]
        self.assertGreater(elements.nElementCount, 0)
        length = code_points(text)
        for j in range(elements.nElementCount):
            e = elements.pElementList[j]
            self.assertLessEqual(e.nPosInText + e.nCountInText, length)
            self.assertLessEqual(e.nStartTime, e.nEndTime)

    def walk(self, record):
        if record.nEngineType == 0:
            tree = record.sFreetalkResult
            self.assertEqual(tree.nSegmentCount, 1)
            segment = tree.pSegmentList[0]
            self.assertGreaterEqual(segment.nResultCount, 1)
            text = segment.pSentenceResults[0].pszText
            self.check_elements(text, segment.pElementListResults, segment.nResultCount)
            return ("freetalk", text.decode("utf-8"), segment.nEndTime)
        if record.nEngineType == 3:
            tree = record.sAnalysisResult
            self.assertGreaterEqual(tree.nSilenceCount, 1)
            silence = tree.pSilenceResults[0]
            self.assertLessEqual(silence.nStartTime, silence.nEndTime)
            self.assertEqual(tree.nSegmentCount, 1)
            segment = tree.pSegmentResults[0]
            self.assertIn(segment.nRole, (0, 1, 2))
            sentence = segment.pSentenceResults[0]
            self.check_elements(sentence.pszText, segment.pElementListResults,
                                segment.nResultCount)
            self.assertGreater(sentence.fSpeed, 0.0)
            self.assertGreaterEqual(segment.nEmotionCount, 1)
            self.assertIn(segment.pEmotionResults[0].nEmotion, (0, 1, 2, 3))
            self.assertEqual(segment.nKeywordCount, 0)
            return ("analysis", sentence.pszText.decode("utf-8"), segment.nEndTime)
        self.fail(f"unexpected engine type {record.nEngineType}")

    def test_record_layout_matches_header(self):
        for record, size in SIZES.items():
            self.assertEqual(ctypes.sizeof(record), size, record.__name__)

    def test_capability_list(self):
        caps = CapabilityInfoList()
        self.assertEqual(self.sdk.Qalvo_GetCapabilityInfoList(byref(caps)), 0)
        listed = [(caps.items[i].capName.decode(), caps.items[i].engineType)
                  for i in range(caps.count)]
        self.assertEqual(listed, [("asr.cloud.analysis", 3), ("asr.cloud.freetalk", 0),
                                  ("asr.cloud.grammar", 1), ("asr.cloud.keywordspot", 2)])
        self.assertEqual(self.sdk.Qalvo_ReleaseCapabilityInfoList(byref(caps)), 0)
        self.assertEqual(caps.count, 0)
        self.assertFalse(caps.items)

    def test_freetalk_stream_of_the_whole_file(self):
        _, results = self.recognise(b" Freetalk\n")
        self.assertTrue(results)
        kind, text, end_ms = results[-1]
        self.assertEqual(kind, "freetalk")
        # Streaming came from Qalvo_SDK.conf: one task covers the whole second of audio.
        self.assertIn("1.00 秒", text)
        self.assertEqual(end_ms, 1000)

    def test_analysis_tree(self):
        _, results = self.recognise(b"asr.cloud.analysis")
        self.assertTrue(results)
        self.assertEqual(results[-1][0], "analysis")

    def test_refusals(self):
        session = c_int(-1)
        self.assertEqual(self.sdk.Qalvo_SessionStart(b"dictation", byref(session)), 6)
        self.assertEqual(self.sdk.Qalvo_SessionStart(b"freetalk", None), 1)
        self.assertEqual(self.sdk.Qalvo_RecognizeStream(10000, None, 0, 0, None), 1)
        self.assertEqual(self.sdk.Qalvo_SessionStop(424242), 9)
        self.assertEqual(self.sdk.Qalvo_Init(self.address), 4)


if __name__ == "__main__":
    if not SERVER:
        sys.exit(__doc__)
    unittest.main(argv=sys.argv[:1], verbosity=2)
