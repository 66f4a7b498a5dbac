"""The hot-word vocabulary endpoints.

Plain HTTP:  DELETE / POST / GET  /custom/vocabs/<id>            (no authentication)
HTTPS:       DELETE / POST / GET  /asr/custom/<user>/vocabs/<id>  (signed, scheme Dataplus)

Playing the public host only (public_only), the server refuses every plain-HTTP request on
a vocabulary path with 403, as the public service takes nothing unsigned.

A signed request carries "Authorization: Dataplus <key id>:<signature>", where the signature
is base64(HMAC-SHA1(secret, text)) and the text is
    method \n accept \n content-md5 \n content-type \n date
with the accept, content-type and date header values as received and content-md5 the base64
MD5 digest of the body for POST, empty for every other method. The date must lie within 15
minutes of the server's clock.
"""
import base64
import email.utils
import hashlib
import hmac
import json
import re
import time

PLAIN_PATH = re.compile(r"^/custom/vocabs/([A-Za-z0-9_-]{1,128})$")
SIGNED_PATH = re.compile(r"^/asr/custom/([A-Za-z0-9_-]{1,64})/vocabs/([A-Za-z0-9_-]{1,128})$")
DATE_SKEW_SECONDS = 15 * 60


def text_to_sign(method, accept, content_md5, content_type, date):
    return "\n".join([method, accept, content_md5, content_type, date])


def check_dataplus(request, credentials):
    """None when the signature holds, else (status, reason)."""
    auth = request.header("authorization")
    if auth is None:
        return 401, "missing authorization"
    scheme, _, rest = auth.partition(" ")
    if scheme != "Dataplus" or ":" not in rest:
        return 401, "authorization is not Dataplus <key id>:<signature>"
    key_id, _, signature = rest.partition(":")
    secret = credentials.get(key_id)
    if secret is None:
        return 403, "unknown access key id"
    date = request.header("date")
    if date is None:
        return 401, "missing date"
    try:
        when = email.utils.parsedate_to_datetime(date).timestamp()
    except (TypeError, ValueError):
        return 400, "unreadable date"
    if abs(when - time.time()) > DATE_SKEW_SECONDS:
        return 403, "date out of range"
    content_md5 = ""
    if request.method == "POST":
        content_md5 = base64.b64encode(hashlib.md5(request.body).digest()).decode("ascii")
    text = text_to_sign(request.method, request.header("accept") or "", content_md5,
                        request.header("content-type") or "", date)
    expected = base64.b64encode(
        hmac.new(secret.encode("utf-8"), text.encode("utf-8"), hashlib.sha1).digest())
    if not hmac.compare_digest(expected, signature.encode("utf-8", "replace")):
        return 403, "signature mismatch"
    return None


def read_vocabulary(body):
    """(word list, None) of a POST body, or (None, why it is not a vocabulary)."""
    if not body:
        return None, "empty body"
    try:
        text = body.decode("utf-8")
    except UnicodeDecodeError:
        return None, "body is not UTF-8"
    try:
        data = json.loads(text)
    except ValueError:
        return None, "body is not a vocabulary"
    if not isinstance(data, dict) or not isinstance(data.get("words"), list):
        return None, "body is not a vocabulary"
    if not all(isinstance(w, str) for w in data["words"]):
        return None, "body is not a vocabulary"
    if "global_weight" in data and not isinstance(data["global_weight"], int):
        return None, "body is not a vocabulary"
    return data["words"], None


class VocabularyStore:
    def __init__(self, credentials, behaviour, recorder, public_only=False):
        self.credentials = credentials
        self.behaviour = behaviour
        self.recorder = recorder
        self.public_only = public_only
        self.vocabularies = {}  # (scheme, id) -> words

    def handles(self, scheme, path):
        pattern = SIGNED_PATH if scheme == "https" else PLAIN_PATH
        return pattern.match(path) is not None

    def answer(self, scheme, request):
        """(status, payload) for one request on a vocabulary path; records it."""
        entry = {
            "event": "http",
            "scheme": scheme,
            "method": request.method,
            "path": request.target,
            "headers": [[k, v] for k, v in request.headers],
            "body_base64": base64.b64encode(request.body).decode("ascii"),
        }
        status, payload = self._decide(scheme, request, entry)
        override = self.behaviour.current().get("vocab-status")
        if override:
            status, payload = override, {"code": override, "message": "status set by control"}
        entry["status"] = status
        self.recorder.write(entry)
        return status, payload

    def _decide(self, scheme, request, entry):
        if scheme == "https":
            match = SIGNED_PATH.match(request.path)
            entry["user_id"], vocab_id = match.group(1), match.group(2)
            refusal = check_dataplus(request, self.credentials)
            entry["signature"] = "ok" if refusal is None else refusal[1]
            if refusal:
                return refusal[0], {"code": refusal[0], "message": refusal[1]}
        else:
            vocab_id = PLAIN_PATH.match(request.path).group(1)
            if self.public_only:
                entry["verdict"] = "unsigned request to the public host"
                return 403, {"code": 403, "message": entry["verdict"]}
        entry["vocabulary_id"] = vocab_id
        key = (scheme, vocab_id)
        if request.method == "POST":
            words, why = read_vocabulary(request.body)
            if words is None:
                entry["verdict"] = why
                return 400, {"code": 400, "message": why}
            self.vocabularies[key] = words
            entry["words"] = words
            entry["verdict"] = "stored"
            return 200, {"code": 200, "message": "ok", "vocabulary_id": vocab_id,
                         "words": len(words)}
        if request.method == "DELETE":
            if self.vocabularies.pop(key, None) is None:
                entry["verdict"] = "no such vocabulary"
                return 404, {"code": 404, "message": "no such vocabulary"}
            entry["verdict"] = "deleted"
            return 200, {"code": 200, "message": "deleted", "vocabulary_id": vocab_id}
        if request.method == "GET":
            words = self.vocabularies.get(key)
            if words is None:
                return 404, {"code": 404, "message": "no such vocabulary"}
            return 200, {"code": 200, "vocabulary_id": vocab_id, "words": words}
        return 405, {"code": 405, "message": "method not allowed"}
