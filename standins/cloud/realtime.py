"""The /realtime WebSocket: start message and signature, audio in, results out.

Client -> server: one text message {"type":"start", ...} (fields and signature in the
realtime SDK's README), binary messages of audio, then {"type":"stop"}; finally the client
closes the WebSocket. Server -> client: {"type":"started"} or {"type":"refused"}, results,
{"type":"completed"} after the stop has been answered in full.
"""
import asyncio
import base64
import calendar
import hashlib
import hmac
import json
import socket
import struct
import time

from websockets.connection import CLOSED, OPEN
from websockets.frames import OP_BINARY, OP_CLOSE, OP_CONT, OP_TEXT
from websockets.server import ServerConnection

from behaviour import log
from recognition import Recogniser

SCHEME = "RTS1-HMAC-SHA256"
TIMESTAMP_SKEW_SECONDS = 15 * 60
START_TIMEOUT = 10
CLOSE_TIMEOUT = 10
FIRST_FRAMES_KEPT = 16  # the sizes of the first audio messages of a stream, for the record


def string_to_sign(start, path):
    fields = [SCHEME, start["timestamp"], start["nonce"], start["access_key_id"],
              start["app_key"], start["vocabulary_id"], start["user_id"], start["org_id"],
              str(start["sample_rate"]), str(start["response_mode"]), path]
    return "\n".join(fields)


class Refusal(Exception):
    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status
        self.reason = reason


class Realtime:
    """Shared by every stream of the server: credentials, used nonces, behaviour, record."""

    def __init__(self, credentials, app_key, behaviour, recorder, loud_level, texts,
                 max_message):
        self.credentials = credentials
        self.app_key = app_key
        self.behaviour = behaviour
        self.recorder = recorder
        self.loud_level = loud_level
        self.texts = texts
        self.max_message = max_message
        self.nonces = set()
        self.sessions = 0

    def check_start(self, start, path):
        if not isinstance(start, dict) or start.get("type") != "start":
            raise Refusal(400, "the first message must be a start message")
        for name in ("app_key", "vocabulary_id", "user_id", "org_id", "access_key_id",
                     "timestamp", "nonce", "signature", "signature_method"):
            if not isinstance(start.get(name), str):
                raise Refusal(400, "start message lacks text field %s" % name)
        for name in ("sample_rate", "response_mode"):
            if type(start.get(name)) is not int:
                raise Refusal(400, "start message lacks number field %s" % name)
        if start["signature_method"] != "HMAC-SHA256":
            raise Refusal(400, "unknown signature method")
        secret = self.credentials.get(start["access_key_id"])
        if secret is None:
            raise Refusal(403, "unknown access key id")
        try:
            when = calendar.timegm(time.strptime(start["timestamp"], "%Y-%m-%dT%H:%M:%SZ"))
        except ValueError:
            raise Refusal(400, "unreadable timestamp")
        if abs(when - time.time()) > TIMESTAMP_SKEW_SECONDS:
            raise Refusal(403, "timestamp out of range")
        text = string_to_sign(start, path).encode("utf-8")
        expected = base64.b64encode(hmac.new(secret.encode("utf-8"), text, hashlib.sha256).digest())
        if not hmac.compare_digest(expected, start["signature"].encode("utf-8", "replace")):
            raise Refusal(403, "signature mismatch")
        nonce = (start["access_key_id"], start["nonce"])
        if not start["nonce"] or nonce in self.nonces:
            raise Refusal(403, "nonce empty or used before")
        self.nonces.add(nonce)
        if self.app_key is not None and start["app_key"] != self.app_key:
            raise Refusal(403, "unknown app key")
        if start["sample_rate"] not in (8000, 16000):
            raise Refusal(400, "unsupported sample rate")
        if start["response_mode"] not in (0, 1):
            raise Refusal(400, "unsupported response mode")

    async def serve(self, reader, writer, request):
        conn = ServerConnection(max_size=self.max_message)
        conn.receive_data(request.head)
        events = conn.events_received()
        if request.path != "/realtime" or not events:
            response = conn.reject(404, "no WebSocket endpoint here\n")
        else:
            response = conn.accept(events[0])
        conn.send_response(response)
        await Stream(self, reader, writer, conn).flush()
        if response.status_code != 101:
            self.recorder.write({"event": "ws_refused", "path": request.target,
                                 "status": response.status_code})
            return
        self.sessions += 1
        await Stream(self, reader, writer, conn, self.sessions, request.target).run()


class Stream:
    def __init__(self, realtime, reader, writer, conn, session=0, path=""):
        self.realtime = realtime
        self.reader = reader
        self.writer = writer
        self.conn = conn
        self.session = session
        self.path = path
        self.messages = []
        self.fragments = None
        self.close_code = None
        self.end = {"event": "ws_end", "session": session, "audio_bytes": 0, "audio_frames": 0,
                    "largest_frame": 0, "first_frames": [], "results": 0, "finals": 0}
        self.sha = hashlib.sha256()

    async def flush(self):
        for data in self.conn.data_to_send():
            if data:
                self.writer.write(data)
            else:
                self.writer.close()  # TLS cannot half-close: the end of our data ends it all
        try:
            await self.writer.drain()
        except ConnectionError:
            pass

    def _frame(self, frame):
        if frame.opcode in (OP_TEXT, OP_BINARY):
            self.fragments = [frame.opcode, [frame.data]]
        elif frame.opcode == OP_CONT and self.fragments:
            self.fragments[1].append(frame.data)
        elif frame.opcode == OP_CLOSE:
            self.close_code = self.conn.close_rcvd.code if self.conn.close_rcvd else 1005
            return
        else:
            return
        if frame.fin:
            opcode, parts = self.fragments
            self.fragments = None
            self.messages.append((opcode, b"".join(parts)))

    async def next_message(self, timeout=None):
        """(opcode, bytes), or None once the client closed or the connection ended."""
        while not self.messages:
            if self.conn.state is CLOSED or self.close_code is not None:
                return None
            try:
                data = await asyncio.wait_for(self.reader.read(65536), timeout)
            except (ConnectionError, OSError):
                data = b""
            if data:
                self.conn.receive_data(data)
            else:
                self.conn.receive_eof()
            for event in self.conn.events_received():
                self._frame(event)
            await self.flush()
            if not data and not self.messages:
                return None
        return self.messages.pop(0)

    async def send(self, message):
        if self.conn.state is not OPEN:
            return  # the client is closing; what it would not read anyway is left unsent
        self.conn.send_text(json.dumps(message, ensure_ascii=False).encode("utf-8"))
        await self.flush()

    def _record_end(self, how):
        self.end["end"] = how
        self.end["close_code"] = self.close_code
        self.end["audio_sha256"] = self.sha.hexdigest()
        if self.conn.parser_exc is not None:
            self.end["protocol_error"] = str(self.conn.parser_exc)
        self.realtime.recorder.write(self.end)

    def _reset_and_abort(self):
        sock = self.writer.get_extra_info("socket")
        if sock is not None:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.writer.transport.abort()

    async def _hang(self, how):
        """Stops reading and answering, as a server that hangs: the client's data backs up."""
        self._record_end(how)
        await asyncio.Event().wait()  # until the server shuts down

    async def run(self):
        realtime = self.realtime
        try:
            first = await self.next_message(START_TIMEOUT)
        except asyncio.TimeoutError:
            first = None
        entry = {"event": "ws_start", "session": self.session, "path": self.path}
        behaviour = realtime.behaviour.current()
        try:
            if first is None or first[0] != OP_TEXT:
                raise Refusal(400, "no start message")
            entry["message"] = first[1].decode("utf-8", "replace")
            try:
                start = json.loads(first[1])
            except ValueError:
                raise Refusal(400, "start message is not JSON")
            if isinstance(start, dict):
                for key in ("app_key", "vocabulary_id", "user_id", "org_id", "sample_rate",
                            "response_mode", "access_key_id"):
                    entry[key] = start.get(key)
            realtime.check_start(start, self.path)
            if "refuse-start" in behaviour:
                raise Refusal(403, behaviour["refuse-start"])
        except Refusal as refusal:
            entry["verdict"] = refusal.reason
            entry["status"] = refusal.status
            realtime.recorder.write(entry)
            if self.conn.state is not CLOSED and self.close_code is None:
                await self.send({"type": "refused", "status": refusal.status,
                                 "reason": refusal.reason})
                self.conn.send_close(1008, refusal.reason[:100])
                await self.flush()
                await self._wait_for_close()
            self._record_end("refused")
            return
        entry["verdict"] = "ok"
        realtime.recorder.write(entry)
        recogniser = Recogniser(start["sample_rate"], realtime.loud_level, realtime.texts,
                                partials=start["response_mode"] == 0)
        task_id = "%032x" % self.session
        await self.send({"type": "started", "task_id": task_id})
        self._record_end(await self._stream(recogniser, behaviour))

    async def _stream(self, recogniser, behaviour):
        while True:
            message = await self.next_message()
            if message is None:
                return "client_closed" if self.close_code is not None else "client_dropped"
            opcode, data = message
            if opcode == OP_BINARY:
                self.end["audio_bytes"] += len(data)
                self.end["audio_frames"] += 1
                self.end["largest_frame"] = max(self.end["largest_frame"], len(data))
                if len(self.end["first_frames"]) < FIRST_FRAMES_KEPT:
                    self.end["first_frames"].append(len(data))
                self.sha.update(data)
                if self.end["audio_bytes"] >= behaviour.get("drop-after", float("inf")):
                    self._reset_and_abort()
                    return "dropped_by_control"
                if self.end["audio_bytes"] >= behaviour.get("stall-after", float("inf")):
                    await self._hang("stalled_by_control")
                for result in recogniser.feed(data):
                    await self._send_result(result, behaviour)
                continue
            try:
                command = json.loads(data)
            except ValueError:
                command = None
            if not isinstance(command, dict) or command.get("type") != "stop":
                await self.send({"type": "error", "status": 400, "reason": "unexpected message"})
                self.conn.send_close(1008, "unexpected message")
                await self.flush()
                await self._wait_for_close()
                return "unexpected_message"
            if "stall-on-stop" in behaviour:
                await self._hang("stalled_on_stop")
            await asyncio.sleep(behaviour.get("stop-delay-ms", 0) / 1000)
            for result in recogniser.finish():
                await self._send_result(result, behaviour)
            await self.send({"type": "completed"})
            await self._wait_for_close()
            return "completed"

    async def _send_result(self, result, behaviour):
        size = behaviour.pop("huge-message", None)
        if size is not None:
            filler = max(0, size - 30)
            await self.send({"type": "result", "text": "x" * filler})
            return
        self.end["results"] += 1
        if result["status_code"] == 0:
            self.end["finals"] += 1
        await self.send(result)

    async def _wait_for_close(self):
        try:
            while await asyncio.wait_for(self.next_message(), CLOSE_TIMEOUT) is not None:
                pass
        except asyncio.TimeoutError:
            log("session %d: no close from the client" % self.session)
        self.writer.close()
