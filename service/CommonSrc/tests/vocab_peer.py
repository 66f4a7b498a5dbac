#!/usr/bin/python3
"""A loopback vocabulary server for the hot-word tests.

Serves plain HTTP, or HTTPS with --tls CERT KEY, on 127.0.0.1 and a free port, which it
prints as "listening on 127.0.0.1:<port>". Every request is appended to the --record file
as a block of ASCII lines, written before the reply goes out:

    method <method>
    path <path>
    header <name>: <value>         one per header, in the order received
    body <hex of the body bytes>
    word <hex of one word's UTF-8>  one per word when the body is JSON with a "words" list
    json-error <reason>             instead, when the body is not such JSON
    signature <ok | reason>         with --key-id and --secret only
    end

With --key-id and --secret the Authorization header is checked the way the public cloud
vocabulary service checks it: HMAC-SHA1 keyed with the secret over
"<method>\\n<accept>\\n<content MD5>\\n<content-type>\\n<date>", where the content MD5 is
the base64 MD5 of the body for a POST and empty for a DELETE. A bad signature is
answered 403. --delay SECONDS waits that long before answering (a slow server).
"""

import argparse
import base64
import hashlib
import hmac
import http.server
import json
import socketserver
import ssl
import sys
import threading
import time

REPLY = json.dumps({"code": 0, "message": "词表已更新"}, ensure_ascii=False).encode("utf-8")


def check_signature(method, headers, body, key_id, secret):
    def header(name):
        values = [v for k, v in headers if k.lower() == name.lower()]
        return values[0] if len(values) == 1 else None

    authorization = header("Authorization")
    if authorization is None or not authorization.startswith("Dataplus "):
        return "no Dataplus authorization"
    given_id, _, given_signature = authorization[len("Dataplus "):].partition(":")
    if given_id != key_id:
        return "wrong key id"
    for name in ("accept", "content-type", "date"):
        if header(name) is None:
            return "missing " + name
    content_md5 = ""
    if method == "POST":
        content_md5 = base64.b64encode(hashlib.md5(body).digest()).decode("ascii")
    text = "\n".join(
        [method, header("accept"), content_md5, header("content-type"), header("date")])
    expected = base64.b64encode(
        hmac.new(secret.encode("utf-8"), text.encode("utf-8"), hashlib.sha1).digest())
    if not hmac.compare_digest(expected.decode("ascii"), given_signature):
        return "signature mismatch"
    return "ok"


def body_words(body):
    try:
        value = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as error:
        return None, "not JSON: %s" % error
    if not isinstance(value, dict) or not isinstance(value.get("words"), list):
        return None, "no words list"
    return value["words"], None


def make_handler(options, lock):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def handle_request(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            headers = list(self.headers.items())
            lines = ["method " + self.command, "path " + self.path]
            lines += ["header %s: %s" % (k, v) for k, v in headers]
            lines.append("body " + body.hex())
            if self.command == "POST":
                words, error = body_words(body)
                if error is None:
                    lines += ["word " + str(w).encode("utf-8").hex() for w in words]
                else:
                    lines.append("json-error " + error.replace("\n", " "))
            status = 200
            if options.secret is not None:
                verdict = check_signature(self.command, headers, body, options.key_id,
                                          options.secret)
                lines.append("signature " + verdict)
                if verdict != "ok":
                    status = 403
            lines.append("end")
            with lock:
                with open(options.record, "a", encoding="ascii", errors="backslashreplace") as record:
                    record.write("\n".join(lines) + "\n")
            if options.delay > 0:
                time.sleep(options.delay)
            reply = REPLY if status == 200 else b'{"code":403}'
            self.send_response(status)
            self.send_header("Content-Type", "application/json; charset=utf-8")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        do_POST = handle_request
        do_DELETE = handle_request
        do_GET = handle_request

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--key-id")
    parser.add_argument("--secret")
    parser.add_argument("--delay", type=float, default=0)
    options = parser.parse_args()
    server = Server(("127.0.0.1", 0), make_handler(options, threading.Lock()))
    if options.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*options.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("listening on 127.0.0.1:%d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
