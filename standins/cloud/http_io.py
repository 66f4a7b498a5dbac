"""Reading HTTP/1.1 requests and writing answers on an asyncio stream."""
import asyncio
import json

MAX_HEAD = 16 * 1024
MAX_BODY = 1024 * 1024
REASONS = {
    100: "Continue", 200: "OK", 400: "Bad Request", 401: "Unauthorized", 403: "Forbidden",
    404: "Not Found", 405: "Method Not Allowed", 408: "Request Timeout",
    411: "Length Required", 413: "Content Too Large", 426: "Upgrade Required",
    500: "Internal Server Error", 501: "Not Implemented", 503: "Service Unavailable",
}


class BadRequest(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


class Request:
    def __init__(self, head, method, target, version, headers):
        self.head = head  # the raw bytes up to and including the blank line
        self.method = method
        self.target = target
        self.path = target.split("?", 1)[0]
        self.version = version
        self.headers = headers  # [(name, value)] in the order received
        self.body = b""

    def header(self, name):
        """The first header of that name (case-insensitive), or None."""
        lower = name.lower()
        for key, value in self.headers:
            if key.lower() == lower:
                return value
        return None

    def is_upgrade(self):
        return (self.header("upgrade") or "").lower() == "websocket"

    def keeps_alive(self):
        connection = (self.header("connection") or "").lower()
        if self.version == "HTTP/1.0":
            return "keep-alive" in connection
        return "close" not in connection


async def read_head(reader, timeout):
    """Reads one request head; None at a clean end of the connection."""
    try:
        head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), timeout)
    except asyncio.IncompleteReadError as e:
        if not e.partial:
            return None
        raise BadRequest(400, "connection ended inside the request head")
    except asyncio.LimitOverrunError:
        raise BadRequest(400, "request head longer than %d bytes" % MAX_HEAD)
    except asyncio.TimeoutError:
        raise BadRequest(408, "no request within %d s" % timeout)
    try:
        text = head.decode("latin-1")
    except UnicodeDecodeError:
        raise BadRequest(400, "request head is not text")
    lines = text[:-4].split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3 or not parts[2].startswith("HTTP/1."):
        raise BadRequest(400, "bad request line %r" % lines[0])
    headers = []
    for line in lines[1:]:
        name, sep, value = line.partition(":")
        if not sep or not name or name != name.strip():
            raise BadRequest(400, "bad header line %r" % line)
        headers.append((name, value.strip(" \t")))
    return Request(head, parts[0], parts[1], parts[2], headers)


async def read_body(reader, writer, request, timeout):
    if request.header("transfer-encoding"):
        raise BadRequest(501, "chunked bodies are not accepted")
    length_text = request.header("content-length")
    if length_text is None:
        return
    if not length_text.isdigit():
        raise BadRequest(400, "bad content-length %r" % length_text)
    length = int(length_text)
    if length > MAX_BODY:
        raise BadRequest(413, "body of %d bytes is over %d" % (length, MAX_BODY))
    if (request.header("expect") or "").lower() == "100-continue":
        writer.write(b"HTTP/1.1 100 Continue\r\n\r\n")
        await writer.drain()
    try:
        request.body = await asyncio.wait_for(reader.readexactly(length), timeout)
    except asyncio.IncompleteReadError:
        raise BadRequest(400, "connection ended inside the body")
    except asyncio.TimeoutError:
        raise BadRequest(408, "body not complete within %d s" % timeout)


def response_bytes(status, payload, close=False, extra_headers=()):
    body = json.dumps(payload, ensure_ascii=False).encode("utf-8")
    lines = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Status")),
             "Content-Type: application/json; charset=utf-8",
             "Content-Length: %d" % len(body)]
    lines += ["%s: %s" % h for h in extra_headers]
    if close:
        lines.append("Connection: close")
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body
