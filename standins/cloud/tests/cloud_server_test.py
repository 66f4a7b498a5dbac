#!/usr/bin/python3
"""The stand-in cloud server against independent clients.

Usage: cloud_server_test.py <folder of cloud_server.py>

Makes throw-away certificates, starts the server on a free port and checks, with Python's
http.client and ssl, the curl program and the websockets client: the vocabulary endpoints on
plain HTTP and on HTTPS with Dataplus signatures (computed here from the published rule, not
with the server's code), the record of every request, the control file, and one real-time
stream with a correct and one with a wrong signature. The server is stopped on every exit.
"""
import asyncio
import base64
import email.utils
import hashlib
import hmac
import http.client
import json
import os
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time

KEY_ID = "STANDINKEYID0001"
SECRET = "standinsecret0123456789abcdefg"
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL: " + message)


class Server:
    def __init__(self, folder, work, extra=(), name="record"):
        self.record_path = os.path.join(work, name + ".jsonl")
        self.control = os.path.join(work, "control")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(folder, "cloud_server.py"), "--port", "0",
             "--cert", os.path.join(work, "server.pem"), "--key", os.path.join(work, "server.key"),
             "--credential", KEY_ID + ":" + SECRET, "--record", self.record_path,
             "--control", self.control] + list(extra),
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().strip()
        prefix = "listening on 127.0.0.1:"
        if not line.startswith(prefix):
            self.stop()
            raise RuntimeError("unexpected first line %r" % line)
        self.port = int(line[len(prefix):])
        self.tls = ssl.create_default_context(cafile=os.path.join(work, "ca.pem"))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def record(self):
        with open(self.record_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def last(self, event):
        entries = [e for e in self.record() if e["event"] == event]
        return entries[-1] if entries else None

    def request(self, scheme, method, path, headers, body=b""):
        if scheme == "https":
            conn = http.client.HTTPSConnection("127.0.0.1", self.port, context=self.tls,
                                               timeout=10)
        else:
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        conn.putrequest(method, path, skip_accept_encoding=True)
        for name, value in headers:
            conn.putheader(name, value)
        if body or method == "POST":
            conn.putheader("Content-Length", str(len(body)))
        conn.endheaders(body)
        response = conn.getresponse()
        payload = response.read()
        conn.close()
        return response.status, json.loads(payload) if payload else None


def dataplus_headers(method, body, secret=SECRET, key_id=KEY_ID, date=None, md5=None):
    """The six headers of a signed vocabulary request, in the order the service sends them."""
    date = date or email.utils.formatdate(usegmt=True)
    if md5 is None:
        md5 = base64.b64encode(hashlib.md5(body).digest()).decode() if method == "POST" else ""
    text = "%s\napplication/json\n%s\napplication/json\n%s" % (method, md5, date)
    signature = base64.b64encode(hmac.new(secret.encode(), text.encode(), hashlib.sha1).digest())
    return [("accept", "application/json"), ("content-type", "application/json"),
            ("Accept-Charset", "utf-8"), ("contentType", "utf-8"), ("date", date),
            ("Authorization", "Dataplus %s:%s" % (key_id, signature.decode()))]


def check_plain_vocabulary(server):
    body = '{"global_weight":2,"words":["你好","测试"]}'.encode("utf-8")
    headers = [("Accept", "application/json"),
               ("Content-type", "application/json;charset=UTF-8"), ("charset", "utf-8")]
    status, reply = server.request("http", "POST", "/custom/vocabs/V1", headers, body)
    check(status == 200 and reply["words"] == 2, "plain POST: %s %s" % (status, reply))
    entry = server.last("http")
    check(entry["method"] == "POST" and entry["path"] == "/custom/vocabs/V1",
          "plain POST recorded as %s %s" % (entry["method"], entry["path"]))
    check(base64.b64decode(entry["body_base64"]) == body, "plain POST body bytes differ")
    check([h for h in entry["headers"] if h[0] in ("Accept", "Content-type", "charset")]
          == [list(h) for h in headers], "plain POST headers: %s" % entry["headers"])
    check(entry["words"] == ["你好", "测试"], "plain POST words: %s" % entry.get("words"))
    status, _ = server.request("http", "DELETE", "/custom/vocabs/V1", [])
    check(status == 200, "plain DELETE of a stored vocabulary: %s" % status)
    status, _ = server.request("http", "DELETE", "/custom/vocabs/V1", [])
    check(status == 404, "plain DELETE of a missing vocabulary: %s" % status)
    status, _ = server.request("http", "POST", "/custom/vocabs/V1", headers, b'{"words":["a"b"]}')
    check(status == 400, "plain POST of a body that is not JSON: %s" % status)
    # What the vocabulary service refuses: nothing to store, or words that are not UTF-8.
    for name, sent, reason in (("empty body", b"", "empty body"),
                               ("GBK body", '{"words":["乙"]}'.encode("gbk"),
                                "body is not UTF-8")):
        status, reply = server.request("http", "POST", "/custom/vocabs/V1", headers, sent)
        check(status == 400 and reply["message"] == reason,
              "plain POST with an %s: %s %s" % (name, status, reply))
        check(server.last("http")["verdict"] == reason, "%s: recorded verdict" % name)


def check_signed_vocabulary(server):
    body = '{"global_weight":2,"words":["热词"]}'.encode("utf-8")
    path = "/asr/custom/111/vocabs/V2"
    headers = dataplus_headers("POST", body)
    status, reply = server.request("https", "POST", path, headers, body)
    check(status == 200, "signed POST: %s %s" % (status, reply))
    entry = server.last("http")
    check(entry["signature"] == "ok" and entry["user_id"] == "111",
          "signed POST recorded as %s" % entry)
    check(base64.b64decode(entry["body_base64"]) == body, "signed POST body bytes differ")
    names = [h[0] for h in entry["headers"]]
    expected = ["accept", "content-type", "Accept-Charset", "contentType", "date",
                "Authorization"]
    check([n for n in names if n in expected] == expected, "signed POST header order %s" % names)
    status, _ = server.request("https", "DELETE", path, dataplus_headers("DELETE", b""))
    check(status == 200, "signed DELETE (empty content MD5): %s" % status)

    old = email.utils.formatdate(time.time() - 3600, usegmt=True)
    post_md5 = base64.b64encode(hashlib.md5(body).digest()).decode()
    cases = [
        ("wrong secret", "POST", dataplus_headers("POST", body, secret="x" * 30), body,
         403, "signature mismatch"),
        ("body changed after signing", "POST", dataplus_headers("POST", b"{}"), body,
         403, "signature mismatch"),
        ("DELETE signed with a content MD5", "DELETE",
         dataplus_headers("DELETE", b"", md5=post_md5), b"", 403, "signature mismatch"),
        ("date an hour old", "POST", dataplus_headers("POST", body, date=old), body,
         403, "date out of range"),
        ("unknown key id", "POST", dataplus_headers("POST", body, key_id="NOSUCHKEY0000001"),
         body, 403, "unknown access key id"),
        ("no authorization", "POST", dataplus_headers("POST", body)[:-1], body,
         401, "missing authorization"),
    ]
    for name, method, headers, sent, status_expected, reason in cases:
        status, reply = server.request("https", method, path, headers, sent)
        check(status == status_expected and reply["message"] == reason,
              "%s: %s %s" % (name, status, reply))
        check(server.last("http")["signature"] == reason, "%s: recorded verdict" % name)


def check_curl(server, work):
    if shutil.which("curl") is None:
        print("SKIP: the curl program is not installed; its checks did not run")
        return
    url = "https://127.0.0.1:%d/asr/custom/111/vocabs/V3" % server.port
    args = ["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-X", "DELETE"]
    for name, value in dataplus_headers("DELETE", b""):
        args += ["-H", "%s:%s" % (name, value)]
    trusted = subprocess.run(args + ["--cacert", os.path.join(work, "ca.pem"), url],
                             capture_output=True, text=True)
    # Signed correctly and trusted: the signature holds; there is no such vocabulary.
    check(trusted.stdout == "404" and server.last("http")["signature"] == "ok",
          "curl signed DELETE: %r %r" % (trusted.stdout, trusted.stderr))
    untrusted = subprocess.run(args + [url], capture_output=True, text=True)
    check(untrusted.returncode == 60, "curl without the test CA: exit %d" % untrusted.returncode)
    for _ in range(100):
        if server.last("tls_failed"):
            break
        time.sleep(0.05)
    check(server.last("tls_failed") is not None, "refused TLS handshake not recorded")


def check_scheme_separation_and_control(server):
    status, _ = server.request("http", "DELETE", "/asr/custom/111/vocabs/V2", [])
    check(status == 404, "signed path over plain HTTP: %s" % status)
    status, _ = server.request("https", "DELETE", "/custom/vocabs/V1", [])
    check(status == 404, "plain path over HTTPS: %s" % status)
    status, _ = server.request("http", "GET", "/realtime",
                               [("Upgrade", "websocket"), ("Connection", "Upgrade")])
    check(status == 403, "WebSocket over plain HTTP: %s" % status)
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as s:
        s.sendall(b"NONSENSE\r\n\r\n")
        check(s.recv(100).startswith(b"HTTP/1.1 400"), "garbage request not answered 400")
    with open(server.control, "w") as f:
        f.write("# every vocabulary request fails\nvocab-status=503\n")
    status, _ = server.request("http", "DELETE", "/custom/vocabs/V1", [])
    check(status == 503, "status set by the control file: %s" % status)
    os.remove(server.control)
    status, _ = server.request("http", "DELETE", "/custom/vocabs/V1", [])
    check(status == 404, "status after the control file is gone: %s" % status)


def check_public_host(folder, work):
    """--public-vocab: the server plays the public host, which takes signed HTTPS only."""
    server = Server(folder, work, ["--public-vocab"], name="public")
    try:
        status, reply = server.request("http", "DELETE", "/custom/vocabs/V1", [])
        check(status == 403 and reply["message"] == "unsigned request to the public host",
              "plain DELETE to the public host: %s %s" % (status, reply))
        check(server.last("http")["verdict"] == "unsigned request to the public host",
              "plain DELETE to the public host: recorded verdict")
        path = "/asr/custom/111/vocabs/V4"
        status, _ = server.request("https", "DELETE", path, [])
        check(status == 401, "unsigned DELETE over HTTPS: %s" % status)
        body = b'{"global_weight":2,"words":["A"]}'
        status, _ = server.request("https", "POST", path, dataplus_headers("POST", body), body)
        check(status == 200, "signed POST to the public host: %s" % status)
        status, _ = server.request("https", "DELETE", path, dataplus_headers("DELETE", b""))
        check(status == 200, "signed DELETE to the public host: %s" % status)
    finally:
        server.stop()


def start_message(secret):
    start = {"type": "start", "app_key": "123456789-standin-app", "vocabulary_id": "V2",
             "user_id": "111", "org_id": "123", "sample_rate": 16000, "response_mode": 0,
             "access_key_id": KEY_ID,
             "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
             "nonce": os.urandom(16).hex(), "signature_method": "HMAC-SHA256"}
    text = "\n".join(["RTS1-HMAC-SHA256", start["timestamp"], start["nonce"], KEY_ID,
                      start["app_key"], "V2", "111", "123", "16000", "0", "/realtime"])
    start["signature"] = base64.b64encode(
        hmac.new(secret.encode(), text.encode(), hashlib.sha256).digest()).decode()
    return json.dumps(start)


async def realtime_stream(server, secret):
    import websockets
    url = "wss://127.0.0.1:%d/realtime" % server.port
    async with websockets.connect(url, ssl=server.tls, max_size=1 << 16) as ws:
        await ws.send(start_message(secret))
        answer = json.loads(await ws.recv())
        if answer["type"] != "started":
            return answer, []
        tone = b"".join(struct.pack("<h", 8000 if (i // 16) % 2 else -8000)
                        for i in range(16000))
        audio = tone + b"\0" * 19200  # 1 s loud, 600 ms silent
        for offset in range(0, len(audio), 4096):
            await ws.send(audio[offset:offset + 4096])
        await ws.send(json.dumps({"type": "stop"}))
        messages = []
        while True:
            message = json.loads(await ws.recv())
            messages.append(message)
            if message["type"] == "completed":
                return answer, messages


def check_realtime(server):
    answer, messages = asyncio.run(realtime_stream(server, SECRET))
    check(answer["type"] == "started", "signed start: %s" % answer)
    finals = [m for m in messages if m.get("status_code") == 0]
    check(len(finals) == 1 and finals[0]["text"] == "今天天气很好"
          and finals[0]["begin_time"] == 0 and finals[0]["end_time"] == 1000,
          "final result: %s" % finals)
    check(len(messages) == 7, "5 partial results, 1 final, completed: %s" % messages)
    for _ in range(100):
        end = server.last("ws_end")
        if end:
            break
        time.sleep(0.05)
    check(end and end["end"] == "completed" and end["audio_bytes"] == 51200,
          "stream end recorded as %s" % end)
    answer, _ = asyncio.run(realtime_stream(server, "y" * 30))
    check(answer == {"type": "refused", "status": 403, "reason": "signature mismatch"},
          "wrongly signed start: %s" % answer)


def main():
    folder = sys.argv[1]
    work = tempfile.mkdtemp(prefix="cloud-server-test-")
    server = None
    try:
        subprocess.run(["/bin/sh", os.path.join(folder, "make_test_certs.sh"), work], check=True)
        server = Server(folder, work)
        check_plain_vocabulary(server)
        check_signed_vocabulary(server)
        check_curl(server, work)
        check_scheme_separation_and_control(server)
        check_realtime(server)
        check_public_host(folder, work)
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
