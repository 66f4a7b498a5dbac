"""What the stand-in should do wrong, and the record of what it received.

Behaviour tokens come from --behave options or, when it exists, from the control file, which
is read again at every new stream and request, so a test can change the behaviour between
two streams without restarting the server:

    refuse-start[=REASON]  answer every start message with a refusal
    drop-after=BYTES       cut the connection (TCP reset) after that many audio bytes
    stall-after=BYTES      after that many audio bytes, stop reading and answering
    stall-on-stop          answer audio normally, then stop reading and answering at the stop
    stop-delay-ms=MS       wait that long before answering the stop message
    huge-message=BYTES     send one text message of that size in place of the first result
    vocab-status=CODE      answer every vocabulary request with this HTTP status

Blank lines and lines starting with '#' are ignored.
"""
import json
import os
import threading

KNOWN = {
    "refuse-start": str,
    "drop-after": int,
    "stall-after": int,
    "stall-on-stop": None,
    "stop-delay-ms": int,
    "huge-message": int,
    "vocab-status": int,
}


class BehaviourError(ValueError):
    pass


def parse_tokens(tokens):
    """Returns a dict token -> value (True for a bare switch, the text for refuse-start)."""
    result = {}
    for raw in tokens:
        token = raw.strip()
        if not token or token.startswith("#"):
            continue
        name, sep, value = token.partition("=")
        name = name.strip()
        if name not in KNOWN:
            raise BehaviourError("unknown behaviour %r" % name)
        kind = KNOWN[name]
        if kind is None:
            if sep:
                raise BehaviourError("%s takes no value" % name)
            result[name] = True
        elif kind is str:
            result[name] = value.strip() if sep and value.strip() else "refused by control"
        else:
            if not sep:
                raise BehaviourError("%s needs a value" % name)
            try:
                number = int(value)
            except ValueError:
                raise BehaviourError("%s needs a whole number, not %r" % (name, value))
            if number < 0:
                raise BehaviourError("%s must not be negative" % name)
            result[name] = number
    return result


class Behaviour:
    def __init__(self, tokens, control_file):
        self._default = parse_tokens(tokens)
        self._control_file = control_file

    def current(self):
        """The behaviour in force now: the control file's, else the command line's."""
        if self._control_file and os.path.exists(self._control_file):
            with open(self._control_file, encoding="utf-8") as f:
                try:
                    return parse_tokens(f.read().splitlines())
                except BehaviourError as e:
                    log("control file ignored: %s" % e)
        return dict(self._default)


class Recorder:
    """Appends one JSON object per line; each line is flushed before the answer goes out."""

    def __init__(self, path):
        self._path = path
        self._lock = threading.Lock()
        if path:
            open(path, "w").close()

    def write(self, entry):
        if not self._path:
            return
        line = json.dumps(entry, ensure_ascii=False, sort_keys=False)
        with self._lock, open(self._path, "a", encoding="utf-8") as f:
            f.write(line + "\n")
            f.flush()


def log(text):
    import sys
    sys.stderr.write("cloud-standin: %s\n" % text)
    sys.stderr.flush()
