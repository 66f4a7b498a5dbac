#!/usr/bin/python3
"""An independent peer for the recognition exchange.

Debian's python3-protobuf, on classes that protoc generates from our schema files when
this test runs, decodes the envelopes our C++ builders write, and writes envelopes (every
result tree, broken ones too) that our C++ readers must accept or refuse. The C++ side is
peer_helper; it reports what its readers found as JSON.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import unittest

ARGS = None
lite = qalvo = cap = json_format = None

IDENTIFY = "1234_5678_20261214150102_42,task=recognise"
AUDIO = bytes(i % 256 for i in range(300))


def setUpModule():
    global lite, qalvo, cap, json_format
    os.makedirs(ARGS.out_dir, exist_ok=True)
    protos = sorted(f for f in os.listdir(ARGS.proto_dir) if f.endswith(".proto"))
    subprocess.run([ARGS.protoc, "-I", ARGS.proto_dir, "--python_out", ARGS.out_dir] +
                   [os.path.join(ARGS.proto_dir, f) for f in protos], check=True)
    sys.path.insert(0, ARGS.out_dir)
    import nimbrel_protocol_lite_pb2 as lite_mod
    import qalvo_protocol_pb2 as qalvo_mod
    import capbility_asr_pb2 as cap_mod
    from google.protobuf import json_format as jf
    lite, qalvo, cap, json_format = lite_mod, qalvo_mod, cap_mod, jf


def helper(*args):
    """Runs peer_helper; returns its standard output."""
    done = subprocess.run([ARGS.helper] + list(args), capture_output=True, check=False)
    if done.returncode != 0:
        raise AssertionError("peer_helper %s failed (%d): %s" %
                             (args[0], done.returncode, done.stderr.decode(errors="replace")))
    return done.stdout


class PeerCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def cpp_writes(self, command):
        path = self.path(command)
        helper(command, path)
        with open(path, "rb") as f:
            return f.read()

    def cpp_reads(self, command, data):
        path = self.path("input")
        with open(path, "wb") as f:
            f.write(data)
        return json.loads(helper(command, path))

    # --- building blocks of replies -------------------------------------------------------

    def response_head(self, identify="id-1", error_no=0):
        r = qalvo.QalvoResponseMessage()
        r.identify, r.error_no, r.error_desc = identify, error_no, "desc"
        r.process_time, r.result_token = 5, "token-1"
        return r

    def reply(self, inner_bytes, error_no=0, data_len=None):
        h = lite.MessageHeader()
        h.message_type = lite.MessageHeader.QalvoRecogResponse
        h.name = "CapbilityAccessResponseMessage"
        a = h.Extensions[cap.capbility_access_response_message]
        a.token, a.error_no, a.error_desc, a.process_time = "t", error_no, "server says no", 9
        a.data = inner_bytes
        a.data_len = len(inner_bytes) if data_len is None else data_len
        return h.SerializeToString()

    def assert_cpp_reads_reply(self, response):
        out = self.cpp_reads("read-reply", self.reply(response.SerializeToString()))
        self.assertEqual(out["status"], "ok")
        parsed = json_format.Parse(json.dumps(out["inner"]), qalvo.QalvoResponseMessage())
        self.assertEqual(parsed, response)
        return out


class CppWritesPythonReads(PeerCase):
    def test_request_envelope(self):
        data = self.cpp_writes("write-request")
        name = b"CapbilityAccessMessage"
        self.assertEqual(data[:4 + len(name) + 2], b"\x08\x1f\x12\x16" + name + b"\xea\x41")

        h = lite.MessageHeader()
        h.ParseFromString(data)
        self.assertEqual(h.message_type, lite.MessageHeader.QalvoRecogRequest)
        self.assertEqual(h.name, "CapbilityAccessMessage")
        self.assertTrue(h.HasExtension(cap.capbility_access_message))
        a = h.Extensions[cap.capbility_access_message]
        self.assertEqual(a.capkey, "asr.cloud.grammar")
        self.assertEqual(a.property, "chinese_16k_common,need_nlu=no")
        self.assertEqual(a.sdk_version, "3.5")
        self.assertEqual(a.identify, IDENTIFY)
        self.assertEqual(a.chunk_no, -2)
        self.assertTrue(a.HasField("udid_type"))
        self.assertEqual(a.udid_type, 0)
        self.assertEqual(a.udid, "0:5254001a2b3c")
        self.assertEqual(a.data_len, len(a.data))

        inner = qalvo.QalvoRequestMessage()
        inner.ParseFromString(a.data)
        self.assertEqual(inner.identify, IDENTIFY)
        self.assertEqual(inner.cap_name, "asr.cloud.grammar")
        self.assertEqual(inner.data, AUDIO)
        self.assertEqual(inner.data_len, 300)
        self.assertEqual(inner.chunk_no, -2)
        self.assertEqual(inner.resource_buildin, 0)
        self.assertTrue(inner.HasField("resource_buildin"))
        self.assertFalse(inner.HasField("proload_resource"))
        self.assertEqual(inner.resource_data, b"#ABNF 1.0;\n\xc4\xe3\xba\xc3")
        self.assertEqual(inner.resource_data_len, 15)
        self.assertEqual(inner.resource_type,
                         qalvo.QalvoRequestMessage.QALVO_RESOURCE_GRAMMAR_ABNF)
        self.assertFalse(inner.HasField("result_token"))
        # A negative int32 is a ten-byte varint in both layers.
        self.assertIn(b"\x38" + b"\xfe" + b"\xff" * 8 + b"\x01", a.data)
        self.assertIn(b"\x28" + b"\xfe" + b"\xff" * 8 + b"\x01", data)
        # Both implementations write the same bytes for the same message.
        self.assertEqual(h.SerializeToString(), data)

    def test_reply_envelope_with_analysis_tree(self):
        data = self.cpp_writes("write-reply")
        h = lite.MessageHeader()
        h.ParseFromString(data)
        self.assertEqual(h.message_type, lite.MessageHeader.QalvoRecogResponse)
        a = h.Extensions[cap.capbility_access_response_message]
        self.assertEqual((a.token, a.error_no, a.process_time), ("server-token", 0, 31))
        self.assertEqual(a.data_len, len(a.data))
        self.assertIn(b"\x1d\x00\x00\xc0\x3f", a.data)  # fSpeed 1.5 as a little-endian float

        r = qalvo.QalvoResponseMessage()
        r.ParseFromString(a.data)
        R = qalvo.QalvoResponseMessage
        self.assertEqual((r.identify, r.error_no, r.result_token, r.recog_status),
                         (IDENTIFY, 12, "rt-9", 2))
        self.assertEqual(r.nEngineType, R.QALVO_ENGINE_ANALYSIS)
        t = r.sAnalysisResult
        self.assertEqual((t.nSilenceCount, t.pSilenceResults[0].nEndTime), (1, -1))
        seg = t.pSegmentResults[0]
        self.assertEqual(seg.nRole, R.QALVO_ROLE_AGENT)
        # Text in code page 936 is not UTF-8; this reader hands such a field out as bytes.
        self.assertEqual(seg.pSentenceResults[0].pszText, "\u4f60\u597d".encode("gbk"))
        self.assertEqual(seg.pSentenceResults[0].fSpeed, 1.5)
        self.assertEqual(seg.pElementListResults[0].pElementList[0].nFlag, -7)
        self.assertEqual(seg.pEmotionResults[0].nEmotion, R.QALVO_EMOTION_DISGUSTED)
        self.assertEqual((seg.pKeywordResults[0].szText, seg.pKeywordResults[0].nScore),
                         ("kw", -40))


class PythonWritesCppReads(PeerCase):
    def test_request(self):
        inner = qalvo.QalvoRequestMessage()
        inner.identify, inner.cap_name = "py-1", "asr.cloud.keywordspot"
        inner.data, inner.data_len = b"\x00\xff" * 4096, 8192
        inner.result_token, inner.chunk_no = "rt", 7
        inner.resource_buildin, inner.proload_resource = 1, "hotwords"
        h = lite.MessageHeader()
        h.message_type = lite.MessageHeader.QalvoRecogRequest
        h.name = "CapbilityAccessMessage"
        a = h.Extensions[cap.capbility_access_message]
        a.capkey, a.identify = inner.cap_name, inner.identify
        a.data = inner.SerializeToString()
        a.data_len = len(a.data)
        out = self.cpp_reads("read-request", h.SerializeToString())
        self.assertEqual(out["status"], "ok")
        self.assertEqual(json_format.Parse(json.dumps(out["inner"]), qalvo.QalvoRequestMessage()),
                         inner)
        self.assertEqual(out["access"]["capkey"], "asr.cloud.keywordspot")

    def test_freetalk_tree(self):
        r = self.response_head()
        r.nEngineType = qalvo.QalvoResponseMessage.QALVO_ENGINE_FREETALK
        t = r.sFreetalkResult
        t.nSegmentCount = 1
        seg = t.pSegmentList.add(nStartTime=0, nEndTime=1200, nResultCount=2)
        seg.pSentenceResults.add(pszText="first", nScore=90)
        seg.pSentenceResults.add(pszText="second", nScore=-3)
        for j in range(2):
            lst = seg.pElementListResults.add(nElementCount=1)
            lst.pElementList.add(nStartTime=j, nEndTime=j + 10, nScore=50, nPosInText=0,
                                 nCountInText=5, nFlag=j)
        self.assert_cpp_reads_reply(r)

    def test_grammar_tree(self):
        r = self.response_head()
        r.nEngineType = qalvo.QalvoResponseMessage.QALVO_ENGINE_GRAMMAR
        r.sGrammarResult.nResultCount = 1
        seg = r.sGrammarResult.pSegmentResults.add(nStartTime=5, nEndTime=50, nResultCount=1)
        seg.pSentenceResults.add(pszText="\u6253\u5f00", nScore=77)
        self.assert_cpp_reads_reply(r)

    def test_keywordspot_tree(self):
        r = self.response_head(error_no=12)
        r.nEngineType = qalvo.QalvoResponseMessage.QALVO_ENGINE_KEYWORDSPOT
        r.sKeywordspotResult.nKeywordCount = 2
        for i in range(2):
            r.sKeywordspotResult.pKeywordResults.add(nKeywordIndex=i, szText="k%d" % i,
                                                     nStartTime=i, nEndTime=i + 1, nScore=i)
        self.assert_cpp_reads_reply(r)

    def test_analysis_tree(self):
        R = qalvo.QalvoResponseMessage
        r = self.response_head()
        r.recog_status = 3
        r.nEngineType = R.QALVO_ENGINE_ANALYSIS
        t = r.sAnalysisResult
        t.nSilenceCount = 1
        t.pSilenceResults.add(nStartTime=0, nEndTime=30)
        t.nSegmentCount = 1
        seg = t.pSegmentResults.add(nStartTime=30, nEndTime=900, nRole=R.QALVO_ROLE_USER,
                                    nResultCount=1, nEmotionCount=1, nKeywordCount=1)
        seg.pSentenceResults.add(pszText="s", nScore=1, fSpeed=0.25)
        seg.pElementListResults.add(nElementCount=0)
        seg.pEmotionResults.add(nStartTime=1, nEndTime=2, nScore=3, nEmotion=R.QALVO_EMOTION_ANGRY)
        seg.pKeywordResults.add(nKeywordIndex=0, szText="kw", nStartTime=1, nEndTime=2, nScore=3)
        self.assert_cpp_reads_reply(r)

    def test_out_of_range_enumerations_in_a_tree_fail(self):
        R = qalvo.QalvoResponseMessage
        for what, field_path, number, value in [("nRole 3", "segment", 3, 3),
                                                ("nEmotion 4", "emotion", 4, 4)]:
            with self.subTest(what):
                r = self.response_head()
                r.nEngineType = R.QALVO_ENGINE_ANALYSIS
                t = r.sAnalysisResult
                t.nSilenceCount, t.nSegmentCount = 0, 1
                seg = t.pSegmentResults.add(nStartTime=0, nEndTime=1, nRole=R.QALVO_ROLE_AGENT,
                                            nResultCount=0, nEmotionCount=1, nKeywordCount=0)
                emo = seg.pEmotionResults.add(nStartTime=0, nEndTime=1, nScore=0,
                                              nEmotion=R.QALVO_EMOTION_SAD)
                # Python refuses to set a value outside a closed enumeration, so the raw
                # varint is merged in: it lands among the unknown fields, as on any reader.
                target = seg if field_path == "segment" else emo
                target.ClearField("nRole" if field_path == "segment" else "nEmotion")
                target.MergeFromString(bytes([number << 3, value]))
                raw = r.SerializePartialToString()
                self.assertIn(bytes([number << 3, value]), raw)
                out = self.cpp_reads("read-reply", self.reply(raw))
                self.assertEqual(out["status"], "missing required field")

    def test_unknown_engine_type_is_kept_aside(self):
        r = self.response_head()
        r.MergeFromString(b"\x38\x07")
        out = self.cpp_reads("read-reply", self.reply(r.SerializeToString()))
        self.assertEqual(out["status"], "ok")
        self.assertFalse(out["has_nEngineType"])

    def test_access_reply_checks(self):
        good = self.response_head().SerializeToString()
        tokenless = self.response_head(error_no=7)
        tokenless.ClearField("result_token")
        cases = [
            ("server error", self.reply(good, error_no=33), "access error"),
            ("data_len beyond data", self.reply(good, data_len=len(good) + 1), "bad data_len"),
            ("negative data_len", self.reply(good, data_len=-1), "bad data_len"),
            ("bytes after data_len ignored", self.reply(good + b"\xff\xff", data_len=len(good)),
             "ok"),
            ("no result_token", self.reply(tokenless.SerializePartialToString()),
             "missing required field"),
            ("not a protobuf", b"\xff\xff\xff", "malformed bytes"),
        ]
        for what, data, status in cases:
            with self.subTest(what):
                out = self.cpp_reads("read-reply", data)
                self.assertEqual(out["status"], status)
                if status == "access error":
                    self.assertEqual(out["access"]["error_no"], 33)
                    self.assertEqual(out["access"]["error_desc"], "server says no")

    def test_unknown_fields_survive_our_reencoding(self):
        h = lite.MessageHeader()
        h.name = "n"
        a = h.Extensions[cap.capbility_access_message]
        a.capkey, a.identify, a.data_len = "c", "i", 0
        extra = b"\x08\x35" + b"\xe2\x5d\x02ok" + b"\x18\x07"  # type 53, field 1500, field 3
        h.MergeFromString(extra)
        data = h.SerializeToString()
        inp, out = self.path("in"), self.path("out")
        with open(inp, "wb") as f:
            f.write(data)
        helper("reencode", inp, out)
        with open(out, "rb") as f:
            again = f.read()
        for piece in (b"\x08\x35", b"\xe2\x5d\x02ok", b"\x18\x07", b"\xea\x41"):
            self.assertIn(piece, again)
        back = lite.MessageHeader()
        back.ParseFromString(again)
        self.assertFalse(back.HasField("message_type"))
        self.assertEqual(back.Extensions[cap.capbility_access_message].identify, "i")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--protoc", required=True)
    parser.add_argument("--proto-dir", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--helper", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
