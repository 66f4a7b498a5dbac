#!/usr/bin/python3
"""Stand-in speech front end for Sonivex.

Creates the two FIFOs, starts Sonivex with them, prints every line the service writes
(converted from code page 936 to UTF-8; a malformed line is reported on standard error)
and sends the commands given on the command line or, when there are none, one per line
on standard input:

    00                  shut the service down (exit code 1)
    01                  update the hot words
    02                  restart the devices
    03 NAME ROLE        give the device whose name matches NAME the role ROLE
    raw HEX             send bytes as they stand, e.g. "raw 3035" or "raw 0303"
    sleep SECONDS       pause before the next command

NAME and ROLE are UTF-8 and go out in code page 936; an empty NAME ("") matches the first
device. After the last command the front end keeps printing lines until Sonivex ends,
and exits with its exit code.

Without --sonivex it starts the release build of this checkout
(build/release/service/main/Sonivex), else a Sonivex on PATH.

The module also serves the black-box tests (class FrontEnd).
"""

import argparse
import json
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

# The release build of the checkout this script belongs to (standins/frontend/ in it).
CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RELEASE_SONIVEX = os.path.join(CHECKOUT, "build", "release", "service", "main", "Sonivex")


class FrontEnd:
    """Owns the pipe folder, the two FIFOs and the Sonivex process."""

    def __init__(self, sonivex, start_by="AddIn", env=None, pipe_dir=None,
                 result_name="sonivex_result", message_name="sonivex_msg",
                 stdout=None, stderr=None, args=None):
        self.sonivex = sonivex
        self.start_by = start_by
        self.own_dir = pipe_dir is None
        self.pipe_dir = pipe_dir or tempfile.mkdtemp(prefix="sonivex_pipes.")
        self.result_path = os.path.join(self.pipe_dir, result_name)
        self.message_path = os.path.join(self.pipe_dir, message_name)
        self.env = dict(os.environ if env is None else env)
        self.env["SONIVEX_PIPE_DIR"] = self.pipe_dir
        self.args = args if args is not None else [result_name, message_name, start_by]
        self.stdout = stdout
        self.stderr = stderr
        self.proc = None
        self.msg_fd = -1
        self.result_file = None

    # -- start-up -----------------------------------------------------------------------

    def make_pipes(self):
        for path in (self.result_path, self.message_path):
            if not os.path.exists(path):
                os.mkfifo(path, 0o600)

    def spawn(self):
        # A process group of its own: Ctrl-C on the terminal reaches the front end only,
        # which passes one SIGTERM on (a second signal would end the service at once).
        self.proc = subprocess.Popen([self.sonivex] + self.args, env=self.env,
                                     stdin=subprocess.PIPE, stdout=self.stdout,
                                     stderr=self.stderr, process_group=0)

    def connect(self, timeout=60.0):
        """Opens the message pipe for writing, then the result pipe for reading, the order in
        which the service opens its ends. Returns False when the service ended first."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.msg_fd = os.open(self.message_path, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    return False
                time.sleep(0.02)
        os.set_blocking(self.msg_fd, True)
        opened = {}

        def open_result():
            opened["f"] = open(self.result_path, "rb", buffering=0)

        opener = threading.Thread(target=open_result, daemon=True)
        opener.start()
        while opener.is_alive():
            opener.join(0.05)
            if opener.is_alive() and (self.proc.poll() is not None or
                                      time.monotonic() > deadline):
                # Release the blocked open by becoming its writer ourselves.
                os.close(os.open(self.result_path, os.O_WRONLY | os.O_NONBLOCK))
                opener.join()
                opened.pop("f").close()
                return False
        self.result_file = opened["f"]
        return True

    def start(self, timeout=60.0):
        self.make_pipes()
        self.spawn()
        return self.connect(timeout)

    # -- talking ------------------------------------------------------------------------

    def send(self, data):
        os.write(self.msg_fd, data)

    def set_role(self, name, role):
        """Command 03 with code page 936 bytes (or UTF-8 texts)."""
        if isinstance(name, str):
            name = name.encode("gbk")
        if isinstance(role, str):
            role = role.encode("gbk")
        self.send(b"03" + struct.pack("<H", len(name)) + name +
                  struct.pack("<H", len(role)) + role)

    def read_line(self):
        """One raw line (bytes with its line feed), or b"" at the end of the pipe."""
        line = bytearray()
        while True:
            c = self.result_file.read(1)
            if not c:
                return bytes(line)
            line += c
            if c == b"\n":
                return bytes(line)

    def close_result(self):
        if self.result_file is not None:
            self.result_file.close()
            self.result_file = None

    def close_message(self):
        if self.msg_fd >= 0:
            os.close(self.msg_fd)
            self.msg_fd = -1

    def wait(self, timeout=60.0):
        return self.proc.wait(timeout)

    def stop(self):
        """Ends everything this object started; safe to call more than once."""
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.proc is not None and self.proc.stdin is not None:
            self.proc.stdin.close()
        self.close_message()
        self.close_result()
        if self.own_dir:
            shutil.rmtree(self.pipe_dir, ignore_errors=True)


LINE_FIELDS = re.compile(
    r'"name":"(?:[^"\\]|\\.)*","asrType":"\d+","soundPath":"(?:[^"\\]|\\.)*",'
    r'"msgType":"success",')


def check_line(line):
    """Why a line from the service is malformed, or None when it is well formed: code page
    936 text ending in one line feed; a JSON object when it starts with '{', else the
    result fields in front of a plain text."""
    if not line.endswith(b"\n"):
        return "no line feed at the end"
    try:
        text = line[:-1].decode("gbk")
    except UnicodeDecodeError as e:
        return "not code page 936: %s" % e
    if "\n" in text:
        return "a line feed inside the line"
    if text.startswith("{"):
        try:
            fields = json.loads(text)
        except ValueError as e:
            return "not JSON: %s" % e
        if fields.get("msgType") == "error":
            if not re.fullmatch(r"-\d+", str(fields.get("errorCode", ""))):
                return "error line without a negative errorCode"
        elif fields.get("msgType") != "success" or "name" not in fields:
            return "neither a result nor an error line"
        return None
    if not LINE_FIELDS.match(text):
        return "plain result without its leading fields"
    return None


def command_bytes(words):
    """The bytes of one command line of this program, or None for a sleep."""
    if not words:
        return b""
    head = words[0]
    if head == "03":
        if len(words) != 3:
            raise ValueError("03 takes a device name and a role")
        name, role = (w.encode("gbk", errors="replace") for w in words[1:])
        return (b"03" + struct.pack("<H", len(name)) + name +
                struct.pack("<H", len(role)) + role)
    if head == "raw" and len(words) == 2:
        return bytes.fromhex(words[1])
    if head == "sleep" and len(words) == 2:
        time.sleep(float(words[1]))
        return None
    if len(head) == 2 and len(words) == 1:
        return head.encode("ascii")
    raise ValueError("unknown command: " + " ".join(words))


class Interrupted(Exception):
    """Ctrl-C while commands were being read: no more commands."""


def default_sonivex():
    """The checkout's release build, else a Sonivex on PATH; None when there is neither."""
    if os.path.isfile(RELEASE_SONIVEX) and os.access(RELEASE_SONIVEX, os.X_OK):
        return RELEASE_SONIVEX
    return shutil.which("Sonivex")


def sonivex_problem(path):
    """Why PATH cannot be started as Sonivex, or None."""
    if os.sep not in path:
        return None if shutil.which(path) else "there is no %s on PATH" % path
    if not os.path.exists(path):
        return "%s does not exist" % path
    if not os.path.isfile(path) or not os.access(path, os.X_OK):
        return "%s is not an executable file" % path
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sonivex",
                        help="the Sonivex program (default: build/release/service/main/Sonivex "
                             "of this checkout, else Sonivex on PATH)")
    parser.add_argument("--start-by", default="AddIn",
                        help="the kind passed to Sonivex: AddIn, Spirit or Subtitle")
    parser.add_argument("--pipe-dir", help="folder for the FIFOs (default: a new temporary one)")
    parser.add_argument("--service-log",
                        help="file for Sonivex's own console output (default: this console)")
    parser.add_argument("commands", nargs="*",
                        help='commands, each one argument, e.g. 02 "03 Mic Chair" 00')
    opts = parser.parse_args()

    if opts.sonivex is None:
        opts.sonivex = default_sonivex()
        if opts.sonivex is None:
            print("front end: no Sonivex to start: %s does not exist (build it with "
                  "scripts/demo.sh or cmake --build --preset release) and there is no Sonivex "
                  "on PATH; name the program with --sonivex PATH" % RELEASE_SONIVEX,
                  file=sys.stderr)
            return 2
    problem = sonivex_problem(opts.sonivex)
    if problem:
        print("front end: cannot start Sonivex: %s" % problem, file=sys.stderr)
        return 2

    service_log = open(opts.service_log, "ab") if opts.service_log else None
    front = FrontEnd(opts.sonivex, opts.start_by, pipe_dir=opts.pipe_dir, stdout=service_log,
                     stderr=service_log)
    interrupts = {"count": 0, "reading": False}

    def on_interrupt(*_):
        # Ctrl-C: Sonivex finishes what it has captured, closes its devices and ends; its
        # last lines are still printed. Another Ctrl-C ends it at once.
        interrupts["count"] += 1
        if front.proc and front.proc.poll() is None:
            front.proc.terminate()
        if interrupts["count"] == 1 and interrupts["reading"]:
            raise Interrupted()

    signal.signal(signal.SIGINT, on_interrupt)
    try:
        front.make_pipes()
        try:
            front.spawn()
        except OSError as e:
            print("front end: cannot start Sonivex (%s): %s" % (opts.sonivex, e.strerror or e),
                  file=sys.stderr)
            return 2
        print("pipes in %s; waiting for Sonivex" % front.pipe_dir, file=sys.stderr)
        if not front.connect(timeout=1e9):
            code = front.wait()
            print("Sonivex ended before opening the pipes, exit code %d" % code,
                  file=sys.stderr)
            return code if code > 0 else 1

        def print_lines():
            while True:
                line = front.read_line()
                if not line:
                    return
                sys.stdout.write(line.decode("gbk", errors="replace"))
                sys.stdout.flush()
                problem = check_line(line)
                if problem:
                    print("front end: malformed line (%s): %r" % (problem, line),
                          file=sys.stderr)

        printer = threading.Thread(target=print_lines, daemon=True)
        printer.start()
        source = opts.commands if opts.commands else (l.rstrip("\n") for l in sys.stdin)
        interrupts["reading"] = True
        try:
            for text in source:
                try:
                    data = command_bytes(shlex.split(text))
                except ValueError as e:
                    print(e, file=sys.stderr)
                    continue
                if data and front.proc.poll() is None:
                    try:
                        front.send(data)
                    except OSError as e:
                        print("message pipe: %s" % e, file=sys.stderr)
                        break
        except Interrupted:
            pass
        interrupts["reading"] = False
        code = front.wait(timeout=None)
        printer.join(5)
        print("Sonivex exited with code %d" % code, file=sys.stderr)
        return code
    finally:
        front.stop()
        if service_log:
            service_log.close()


if __name__ == "__main__":
    sys.exit(main())
