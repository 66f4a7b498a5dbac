#!/usr/bin/python3
"""Black-box tests of the hot words: the real Sonivex against the stand-in cloud server.

Usage: test_sonivex_hotwords.py SONIVEX FRONTEND_DIR CLOUD_DIR [TestClass ...]

The stand-in cloud server (standins/cloud) serves the vocabulary endpoints in plain HTTP
and, signed, over HTTPS on one port and records every request; the service is started
through the stand-in front end with scripted test devices, as in test_sonivex_service.py,
whose Run class this reuses.
"""

import base64
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_sonivex_service import TIMEOUT, Run, engine, mono  # noqa: E402

CLOUD_DIR = sys.argv[3]
KEY_ID = "LTAI4Gx9Tq2Wb7Kd"
SECRET = "Qw3rTy7uIoP9aSdF2gHjK4lZxC6vBn"
VOCAB_ID = "6F9619FF8B86D011b42D00C04FC964FF"
PLAIN_PATH = "/custom/vocabs/" + VOCAB_ID
SIGNED_PATH = "/asr/custom/111/vocabs/" + VOCAB_ID


class CloudServer:
    """The stand-in cloud server on a free port, with throw-away certificates and the
    given behaviour tokens (standins/cloud/README.md)."""

    def __init__(self, test, behave=()):
        self.tmp = tempfile.mkdtemp(prefix="hotword_cloud.")
        test.addCleanup(self.cleanup)
        subprocess.run(["sh", os.path.join(CLOUD_DIR, "make_test_certs.sh"), self.tmp],
                       check=True, timeout=TIMEOUT)
        self.ca = os.path.join(self.tmp, "ca.pem")
        self.record = os.path.join(self.tmp, "record.jsonl")
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(CLOUD_DIR, "cloud_server.py"), "--port", "0",
             "--cert", os.path.join(self.tmp, "server.pem"),
             "--key", os.path.join(self.tmp, "server.key"),
             "--credential", KEY_ID + ":" + SECRET, "--record", self.record]
            + [arg for token in behave for arg in ("--behave", token)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ready, _, _ = select.select([self.proc.stdout], [], [], TIMEOUT)
        line = self.proc.stdout.readline().decode() if ready else ""
        if not line.startswith("listening on 127.0.0.1:"):
            raise AssertionError("the stand-in cloud server did not start: %r" % line)
        self.port = int(line.rsplit(":", 1)[1])

    def requests(self):
        """Every HTTP request it received, oldest first."""
        with open(self.record, encoding="utf-8") as f:
            entries = [json.loads(line) for line in f if line.strip()]
        return [e for e in entries if e.get("event") == "http"]

    def cleanup(self):
        self.proc.terminate()
        try:
            self.proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def route(port, client_kind=1, engine_kind=4):
    """routeConfig.ini with one mono microphone, the vocabulary id, and the engine servers
    of engines 4 and 2 both on `port`."""
    return {"Mic": mono("R"), **engine(engine_kind),
            "当前客户端设置": {"当前客户端种类": str(client_kind)},
            "热词配置": {"热词Id": VOCAB_ID},
            "Ip地址和端口": {"阿里Ip": "127.0.0.1", "阿里端口": str(port),
                         "汀络Ip": "127.0.0.1", "汀络端口": str(port)}}


def public_cloud_env(cloud):
    return {"SONIVEX_PUBLIC_VOCAB_HOST": "127.0.0.1:%d" % cloud.port,
            "SONIVEX_CA_FILE": cloud.ca,
            "SONIVEX_CLOUD_ACCESS_KEY_ID": KEY_ID,
            "SONIVEX_CLOUD_ACCESS_KEY_SECRET": SECRET}


def write_words(run, data):
    folder = os.path.join(run.docs, "ASR")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "totalHotword.txt"), "wb") as f:
        f.write(data)


def summary(requests):
    return [(r["scheme"], r["method"], r["path"]) for r in requests]


def body(request):
    return base64.b64decode(request["body_base64"])


def free_port():
    """A port nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PrivateServerTest(unittest.TestCase):

    def test_start_up_uploads_and_01_uploads_the_changed_file(self):
        cloud = CloudServer(self)
        run = Run(self, route=route(cloud.port))
        write_words(run, '\ufeff你好\r\n\r\n测试\r\nsay "hi"\r\n'.encode("utf-8"))
        run.start()
        requests = cloud.requests()
        self.assertEqual(summary(requests), [("http", "DELETE", PLAIN_PATH),
                                             ("http", "POST", PLAIN_PATH)], run.output())
        post = requests[1]
        self.assertEqual(
            body(post), '{"global_weight":2,"words":["你好","测试","say \\"hi\\""]}'.encode())
        self.assertEqual(post["words"], ["你好", "测试", 'say "hi"'])
        ours = [h for h in post["headers"] if h[0] in ("Accept", "Content-type", "charset")]
        self.assertEqual(ours, [["Accept", "application/json"],
                                ["Content-type", "application/json;charset=UTF-8"],
                                ["charset", "utf-8"]])
        self.assertIn("create hotword code 0 \n", run.output())

        write_words(run, "甲\n乙\n".encode("utf-8"))
        run.send(b"01")
        run.settle()
        again = cloud.requests()[2:]
        self.assertEqual(summary(again), [("http", "DELETE", PLAIN_PATH),
                                          ("http", "POST", PLAIN_PATH)])
        self.assertEqual(again[0]["verdict"], "deleted")
        self.assertEqual(body(again[1]), '{"global_weight":2,"words":["甲","乙"]}'.encode())
        self.assertIn("HotWord Update", run.output())
        # The service goes on serving results.
        run.result(0, 100, 0, "/s.mp3", '{"t":0}')
        self.assertTrue(run.line().startswith(b'{"name":"R",'))

    def test_00_deletes_once_on_the_private_server_whatever_the_client_kind(self):
        for client_kind in (1, 3):
            cloud = CloudServer(self)
            run = Run(self, route=route(cloud.port, client_kind),
                      extra_env=public_cloud_env(cloud))
            write_words(run, "甲\n".encode("utf-8"))
            run.start()
            before = len(cloud.requests())
            self.assertEqual(before, 2, run.output())
            run.send(b"00")
            self.assertEqual(run.exit_code(), 1)
            self.assertEqual(summary(cloud.requests()[before:]),
                             [("http", "DELETE", PLAIN_PATH)], client_kind)
            self.assertIn("Asr close by 00", run.output())
            self.assertIn("delete hotword code 0 \n", run.output())

    def test_engines_0_and_2_send_nothing(self):
        for engine_kind in (0, 2):
            cloud = CloudServer(self)
            run = Run(self, route=route(cloud.port, engine_kind=engine_kind))
            write_words(run, "甲\n".encode("utf-8"))
            run.start()
            run.send(b"01")
            run.settle()
            run.send(b"00")
            self.assertEqual(run.exit_code(), 1)
            self.assertEqual(cloud.requests(), [], engine_kind)
            # No hot-word host was set: the delete of "00" fails with a code and nothing
            # is sent.
            self.assertIn("delete hotword code 3 \n", run.output())

    def test_server_down_or_slow_does_not_stop_the_service(self):
        # A listener that never accepts: connections complete in its backlog and no
        # answer ever comes, so every transfer runs into its 2 s time-out.
        slow = socket.socket()
        self.addCleanup(slow.close)
        slow.bind(("127.0.0.1", 0))
        slow.listen(16)
        for port, code in ((free_port(), 7), (slow.getsockname()[1], 28)):
            run = Run(self, route=route(port))
            write_words(run, "甲\n".encode("utf-8"))
            run.start()
            run.result(0, 100, 0, "/s.mp3", '{"t":0}')
            self.assertTrue(run.line().startswith(b'{"name":"R",'))
            run.send(b"01")
            run.settle()
            run.send(b"00")
            self.assertEqual(run.exit_code(), 1)
            output = run.output()
            self.assertEqual(output.count("delete hotword code %d \n" % code), 3, output)
            self.assertEqual(output.count("create hotword code %d \n" % code), 2, output)


class PublicCloudTest(unittest.TestCase):

    def test_client_kind_3_sends_signed_requests_over_https(self):
        cloud = CloudServer(self)
        run = Run(self, route=route(cloud.port, client_kind=3),
                  extra_env=public_cloud_env(cloud))
        write_words(run, "\ufeff你好\n\n测试\n".encode("utf-8"))
        run.start()
        run.send(b"01")
        run.settle()
        requests = cloud.requests()
        self.assertEqual(summary(requests), [("https", "DELETE", SIGNED_PATH),
                                             ("https", "POST", SIGNED_PATH)] * 2, run.output())
        for request in requests:
            self.assertEqual(request["signature"], "ok", request)
            self.assertEqual(request["user_id"], "111")
            names = [h[0] for h in request["headers"]
                     if h[0] not in ("Host", "Content-Length")]
            self.assertEqual(names, ["accept", "content-type", "Accept-Charset", "contentType",
                                     "date", "Authorization"])
        self.assertEqual(requests[1]["words"], ["你好", "测试"])
        self.assertEqual(body(requests[1]), '{"global_weight":2,"words":["你好","测试"]}'.encode())
        self.assertEqual(requests[2]["verdict"], "deleted")
        output = run.output()
        self.assertIn("post hotword url: https://127.0.0.1:%d%s \n" % (cloud.port, SIGNED_PATH),
                      output)
        self.assertIn("szHmacsha1base64: ", output)
        self.assertNotIn(SECRET, output + run.errors())

    def test_untrusted_certificate_or_no_server_does_not_stop_the_service(self):
        def untrusted(cloud):
            return {"SONIVEX_CA_FILE": os.path.join(cloud.tmp, "other-ca.pem")}

        def down(cloud):
            return {"SONIVEX_PUBLIC_VOCAB_HOST": "127.0.0.1:%d" % free_port()}

        for change in (untrusted, down):
            cloud = CloudServer(self)
            run = Run(self, route=route(cloud.port, client_kind=3),
                      extra_env=dict(public_cloud_env(cloud), **change(cloud)))
            write_words(run, "甲\n".encode("utf-8"))
            run.start()
            run.result(0, 100, 0, "/s.mp3", '{"t":0}')
            self.assertTrue(run.line().startswith(b'{"name":"R",'))
            self.assertEqual(cloud.requests(), [], change.__name__)
            # Both transfers of the start-up failed without a reply.
            self.assertEqual(run.output().count("result= \n"), 2, run.output())
            run.send(b"00")
            self.assertEqual(run.exit_code(), 1)

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
