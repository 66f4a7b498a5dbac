#!/usr/bin/python3
"""Stand-in for the cloud speech service: real-time recognition and hot-word vocabularies.

One port serves both TLS and plain HTTP: a connection whose first byte starts a TLS record
(0x16) gets TLS, any other is read as plain HTTP/1.1.

  over TLS:   GET /realtime (WebSocket)                       real-time recognition
              DELETE/POST/GET /asr/custom/<user>/vocabs/<id>  signed vocabulary requests
  plain HTTP: DELETE/POST/GET /custom/vocabs/<id>             vocabulary requests
                                                              (refused with --public-vocab)

Prints "listening on HOST:PORT" on standard output once it accepts connections (--port 0
picks a free port); everything else goes to standard error. SIGTERM or SIGINT end it.
Every start, stream end, refused TLS handshake and HTTP request is appended to the --record
file as one JSON object per line. See behaviour.py for the --behave tokens and the control
file, recognition.py for how results follow the audio.
"""
import argparse
import asyncio
import os
import signal
import socket
import ssl
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from behaviour import Behaviour, BehaviourError, Recorder, log  # noqa: E402
from http_io import MAX_HEAD, BadRequest, read_body, read_head, response_bytes  # noqa: E402
from realtime import Realtime  # noqa: E402
from vocab import VocabularyStore  # noqa: E402

FIRST_BYTE_TIMEOUT = 10
REQUEST_TIMEOUT = 30
TLS_RECORD_HANDSHAKE = 0x16


def parse_arguments(argv):
    p = argparse.ArgumentParser(description="stand-in cloud speech service")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--cert", help="server certificate chain (PEM); without it TLS is refused")
    p.add_argument("--key", help="private key of --cert (PEM)")
    p.add_argument("--credential", action="append", default=[], metavar="ID:SECRET",
                   help="an access key the service accepts (repeatable)")
    p.add_argument("--app-key", help="the only app key accepted (default: any)")
    p.add_argument("--record", help="append what was received to this file (JSON lines)")
    p.add_argument("--control", help="behaviour file, read at every stream and request")
    p.add_argument("--behave", action="append", default=[], metavar="TOKEN",
                   help="behaviour token while the control file does not exist")
    p.add_argument("--loud-level", type=int, default=2000,
                   help="sample magnitude from which a 100 ms window counts as speech")
    p.add_argument("--sentence-text", action="append", default=[], metavar="TEXT",
                   help="text of the sentences, used in turn (repeatable)")
    p.add_argument("--max-message", type=int, default=1 << 20,
                   help="largest WebSocket message accepted from a client, in bytes")
    p.add_argument("--public-vocab", action="store_true",
                   help="play the public vocabulary host: refuse plain-HTTP vocabulary requests")
    args = p.parse_args(argv)
    if bool(args.cert) != bool(args.key):
        p.error("--cert and --key go together")
    credentials = {}
    for item in args.credential:
        key_id, sep, secret = item.partition(":")
        if not sep or not key_id or not secret:
            p.error("--credential needs ID:SECRET, not %r" % item)
        credentials[key_id] = secret
    args.credentials = credentials
    return args


class Server:
    def __init__(self, args):
        self.recorder = Recorder(args.record)
        self.behaviour = Behaviour(args.behave, args.control)
        self.tls = None
        if args.cert:
            self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.tls.minimum_version = ssl.TLSVersion.TLSv1_2
            self.tls.load_cert_chain(args.cert, args.key)
        self.realtime = Realtime(args.credentials, args.app_key, self.behaviour, self.recorder,
                                 args.loud_level, args.sentence_text, args.max_message)
        self.vocab = VocabularyStore(args.credentials, self.behaviour, self.recorder,
                                     args.public_vocab)
        self.tasks = set()

    async def accept_forever(self, listener):
        loop = asyncio.get_running_loop()
        while True:
            conn, _ = await loop.sock_accept(listener)
            task = asyncio.create_task(self.connection(conn))
            self.tasks.add(task)
            task.add_done_callback(self.tasks.discard)

    async def first_byte(self, conn):
        loop = asyncio.get_running_loop()
        ready = loop.create_future()
        loop.add_reader(conn.fileno(), lambda: ready.done() or ready.set_result(None))
        try:
            await asyncio.wait_for(ready, FIRST_BYTE_TIMEOUT)
        finally:
            loop.remove_reader(conn.fileno())
        return conn.recv(1, socket.MSG_PEEK)

    async def connection(self, conn):
        conn.setblocking(False)
        try:
            first = await self.first_byte(conn)
        except (asyncio.TimeoutError, OSError):
            conn.close()
            return
        if not first:
            conn.close()
            return
        is_tls = first[0] == TLS_RECORD_HANDSHAKE
        if is_tls and self.tls is None:
            self.recorder.write({"event": "tls_failed", "reason": "no certificate configured"})
            conn.close()
            return
        loop = asyncio.get_running_loop()
        reader = asyncio.StreamReader(limit=MAX_HEAD)
        protocol = asyncio.StreamReaderProtocol(reader)
        try:
            transport, _ = await loop.connect_accepted_socket(
                lambda: protocol, conn, ssl=self.tls if is_tls else None,
                ssl_handshake_timeout=FIRST_BYTE_TIMEOUT if is_tls else None)
        except (ssl.SSLError, OSError, asyncio.TimeoutError) as e:
            self.recorder.write({"event": "tls_failed", "reason": str(e) or type(e).__name__})
            conn.close()
            return
        writer = asyncio.StreamWriter(transport, protocol, reader, loop)
        try:
            await self.requests(reader, writer, "https" if is_tls else "http")
        except (ConnectionError, OSError, ssl.SSLError):
            pass
        finally:
            writer.close()

    async def requests(self, reader, writer, scheme):
        while True:
            try:
                request = await read_head(reader, REQUEST_TIMEOUT)
                if request is None:
                    return
                if request.is_upgrade():
                    if scheme == "https":
                        await self.realtime.serve(reader, writer, request)
                        return
                    status, payload = 403, {"code": 403, "message": "real-time needs TLS"}
                    self.recorder.write({"event": "http", "scheme": scheme,
                                         "method": request.method, "path": request.target,
                                         "status": status, "verdict": payload["message"]})
                    writer.write(response_bytes(status, payload, close=True))
                    await writer.drain()
                    return
                await read_body(reader, writer, request, REQUEST_TIMEOUT)
            except BadRequest as e:
                self.recorder.write({"event": "http_bad", "scheme": scheme,
                                     "status": e.status, "verdict": str(e)})
                writer.write(response_bytes(e.status, {"code": e.status, "message": str(e)},
                                            close=True))
                await writer.drain()
                return
            if self.vocab.handles(scheme, request.path):
                status, payload = self.vocab.answer(scheme, request)
            else:
                status, payload = 404, {"code": 404, "message": "no such endpoint"}
                self.recorder.write({"event": "http", "scheme": scheme,
                                     "method": request.method, "path": request.target,
                                     "status": status, "verdict": payload["message"]})
            keep = request.keeps_alive()
            writer.write(response_bytes(status, payload, close=not keep))
            await writer.drain()
            if not keep:
                return


async def serve(args):
    server = Server(args)
    listener = socket.socket(socket.AF_INET6 if ":" in args.host else socket.AF_INET)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, args.port))
    listener.listen(128)
    listener.setblocking(False)
    port = listener.getsockname()[1]
    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, stop.set)
    accept = asyncio.create_task(server.accept_forever(listener))
    print("listening on %s:%d" % (args.host, port), flush=True)
    await stop.wait()
    accept.cancel()
    listener.close()
    for task in list(server.tasks):
        task.cancel()
    await asyncio.gather(accept, *server.tasks, return_exceptions=True)


def main(argv):
    args = parse_arguments(argv)
    try:
        Behaviour(args.behave, None)
    except BehaviourError as e:
        log(str(e))
        return 2
    asyncio.run(serve(args))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
