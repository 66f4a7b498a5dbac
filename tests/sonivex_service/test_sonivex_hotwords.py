#!/usr/bin/python3
"""Black-box tests of the hot words: the real Sonivex against the stand-in cloud server.

Usage: test_sonivex_hotwords.py SONIVEX FRONTEND_DIR CLOUD_DIR [TestClass ...]

The stand-in cloud server (standins/cloud) serves the vocabulary endpoints in plain HTTP
and, signed, over HTTPS on one port and records every request; the service is started
through the stand-in front end, as in test_sonivex_service.py, whose Run class this reuses:
with scripted test devices, or (WordFileTest, the public-host tests) with a WAV file
microphone on the cloud real-time engine, which streams to the same stand-in server.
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
from test_sonivex_service import TIMEOUT, Run, engine, mono, write_wav  # noqa: E402

CLOUD_DIR = sys.argv[3]
KEY_ID = "LTAI4Gx9Tq2Wb7Kd"
SECRET = "Qw3rTy7uIoP9aSdF2gHjK4lZxC6vBn"
VOCAB_ID = "6F9619FF8B86D011b42D00C04FC964FF"
PLAIN_PATH = "/custom/vocabs/" + VOCAB_ID
SIGNED_PATH = "/asr/custom/111/vocabs/" + VOCAB_ID


class CloudServer:
    """The stand-in cloud server on a free port (or the one given), with throw-away
    certificates and the given behaviour tokens (standins/cloud/README.md)."""

    def __init__(self, test, behave=(), public=False, port=0):
        self.tmp = tempfile.mkdtemp(prefix="hotword_cloud.")
        test.addCleanup(self.cleanup)
        subprocess.run(["sh", os.path.join(CLOUD_DIR, "make_test_certs.sh"), self.tmp],
                       check=True, timeout=TIMEOUT)
        self.ca = os.path.join(self.tmp, "ca.pem")
        self.record = os.path.join(self.tmp, "record.jsonl")
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(CLOUD_DIR, "cloud_server.py"), "--port", str(port),
             "--cert", os.path.join(self.tmp, "server.pem"),
             "--key", os.path.join(self.tmp, "server.key"),
             "--credential", KEY_ID + ":" + SECRET, "--record", self.record]
            + [arg for token in behave for arg in ("--behave", token)]
            + (["--public-vocab"] if public else []),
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


def file_microphone(test, cloud, client_kind=1):
    """Run arguments for one WAV file microphone on the cloud real-time engine, streaming
    to `cloud` (for client kind 3 as the public real-time host)."""
    tmp = tempfile.mkdtemp(prefix="hotword_mic.")
    test.addCleanup(shutil.rmtree, tmp, True)
    wav = os.path.join(tmp, "mic.wav")
    write_wav(wav, [0] * 1600)
    env = dict(public_cloud_env(cloud),
               SONIVEX_AUDIO_DEVICES="Mic=file:%s,eof=silence" % wav,
               SONIVEX_PUBLIC_CLOUD_HOST="127.0.0.1:%d" % cloud.port,
               SONIVEX_CLOUD_APP_KEY="123456789-standin-app")
    return {"devices": None, "route": route(cloud.port, client_kind), "extra_env": env}


def write_words(run, data):
    folder = os.path.join(run.docs, "ASR")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "totalHotword.txt"), "wb") as f:
        f.write(data)


def remove_words(run):
    os.remove(os.path.join(run.docs, "ASR", "totalHotword.txt"))


def too_large():
    """A word list over the 1 MiB bound."""
    return "".join("词语%d\n" % i for i in range(120000)).encode("utf-8")


# Line 3 holds a GBK-encoded word (bytes that are not UTF-8).
NOT_UTF8 = "甲\n\n".encode("utf-8") + "乙".encode("gbk") + b"\n"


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
        self.assertIn("delete hotword code 0, HTTP 404 \n", run.output())
        self.assertIn("create hotword code 0, HTTP 200 \n", run.output())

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

    def test_00_deletes_once_on_the_private_server(self):
        cloud = CloudServer(self)
        run = Run(self, route=route(cloud.port))
        write_words(run, "甲\n".encode("utf-8"))
        run.start()
        before = len(cloud.requests())
        self.assertEqual(before, 2, run.output())
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)
        after = cloud.requests()[before:]
        self.assertEqual(summary(after), [("http", "DELETE", PLAIN_PATH)])
        self.assertEqual(after[0]["verdict"], "deleted")
        self.assertIn("Asr close by 00", run.output())
        self.assertIn("delete hotword code 0, HTTP 200 \n", run.output())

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
            # No hot-word host was set: "00" says so and tries no address.
            output = run.output()
            self.assertIn("热词请求没有发送: no vocabulary host", output)
            self.assertNotIn("url ", output)
            self.assertNotIn("delete hotword code", output)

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
            self.assertEqual(output.count("delete hotword code %d, no HTTP reply \n" % code), 3,
                             output)
            self.assertEqual(output.count("create hotword code %d, no HTTP reply \n" % code), 2,
                             output)


class WordFileTest(unittest.TestCase):
    """A word file the service cannot use never costs the server its list: a file microphone
    on the cloud real-time engine, whose server is also the vocabulary service."""

    BAD_FILES = [
        # (name, change to the word file, what the console says)
        ("missing", remove_words, "热词文件没有找到 "),
        ("too large", lambda run: write_words(run, too_large()), "热词文件太大 "),
        ("not UTF-8", lambda run: write_words(run, NOT_UTF8),
         "热词文件不是有效的 UTF-8 "),
    ]

    def test_at_start_up_nothing_is_sent_and_the_reason_is_printed(self):
        # Both kinds of vocabulary service take the same decision; the public one once.
        for (name, change, printed), client_kind in zip(self.BAD_FILES + self.BAD_FILES[:1],
                                                        (1, 1, 1, 3)):
            with self.subTest(name, client_kind=client_kind):
                cloud = CloudServer(self, public=client_kind == 3)
                run = Run(self, **file_microphone(self, cloud, client_kind))
                write_words(run, "甲\n".encode("utf-8"))
                change(run)
                run.start()
                self.assertEqual(cloud.requests(), [], run.output())
                output = run.output()
                self.assertIn(printed, output)
                self.assertIn("热词请求没有发送: no word list could be read yet", output)
                if name == "not UTF-8":
                    self.assertIn("line 3", output)
                # The stream to the same server runs all the same.
                self.assertTrue(run.alive())

    def test_later_the_previous_list_is_sent_again(self):
        cloud = CloudServer(self)
        run = Run(self, **file_microphone(self, cloud))
        write_words(run, "甲\n乙\n".encode("utf-8"))
        run.start()
        output = run.output()
        self.assertIn("delete hotword code 0, HTTP 404 \n", output)
        self.assertIn("create hotword code 0, HTTP 200 \n", output)
        for name, change, printed in self.BAD_FILES:
            with self.subTest(name):
                before = len(cloud.requests())
                change(run)
                run.send(b"01")
                run.settle()
                again = cloud.requests()[before:]
                self.assertEqual(summary(again), [("http", "DELETE", PLAIN_PATH),
                                                  ("http", "POST", PLAIN_PATH)], run.output())
                self.assertEqual(again[0]["verdict"], "deleted")
                self.assertEqual(body(again[1]),
                                 '{"global_weight":2,"words":["甲","乙"]}'.encode())
                self.assertEqual(again[1]["verdict"], "stored")
                output = run.output()
                self.assertEqual(output.count(printed), 1, output)
                self.assertEqual(output.count("create hotword code 0, HTTP 200 \n"),
                                 len(cloud.requests()) // 2, output)
        self.assertIn("热词文件不是有效的 UTF-8 %s: line 3" % os.path.join(
            run.docs, "ASR", "totalHotword.txt"), run.output())
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)

    def test_a_refusing_server_is_not_shown_as_success(self):
        cloud = CloudServer(self, ["vocab-status=503"])
        run = Run(self, **file_microphone(self, cloud))
        write_words(run, "甲\n".encode("utf-8"))
        run.start()
        self.assertEqual([r["status"] for r in cloud.requests()], [503, 503])
        output = run.output()
        self.assertIn("delete hotword code 0, HTTP 503 \n", output)
        self.assertIn("create hotword code 0, HTTP 503 \n", output)
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)
        self.assertIn("delete hotword code 0, HTTP 503 \n", run.output())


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

    def test_00_sends_the_signed_delete_to_the_public_host(self):
        # The stand-in plays the public host, which refuses unsigned and plain requests.
        cloud = CloudServer(self, public=True)
        run = Run(self, **file_microphone(self, cloud, client_kind=3))
        write_words(run, "甲\n".encode("utf-8"))
        run.start()
        self.assertEqual(summary(cloud.requests()), [("https", "DELETE", SIGNED_PATH),
                                                     ("https", "POST", SIGNED_PATH)],
                         run.output())
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)
        last = cloud.requests()[2:]
        self.assertEqual(summary(last), [("https", "DELETE", SIGNED_PATH)], run.output())
        self.assertEqual((last[0]["signature"], last[0]["verdict"]), ("ok", "deleted"))
        self.assertIn("delete hotword code 0, HTTP 200 \n", run.output())
        self.assertNotIn(SECRET, run.output() + run.errors())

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
