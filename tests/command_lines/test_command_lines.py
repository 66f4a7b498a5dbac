#!/usr/bin/python3
"""The command lines of the programs and scripts a user runs by hand, each run as a process
the way its first line says (so the file's mode does not matter):

- `--help` prints the usage on standard output (its first line "usage: ...") and nothing on
  standard error, and ends with 0;
- a wrong command line (an unknown option, an option without its value) prints nothing on
  standard output, names what is wrong on standard error with the usage, and ends with 2.

Either way the program does nothing else: the folder it runs in stays empty (an option
taken for a folder or file name would be written there) and it ends at once.

usage: test_command_lines.py [NAME=PATH...]
  NAME=PATH  a program of the build (recogniser-standin, glyphinfo, ...) and its path; the
             table's programs not given are not checked, its scripts always are.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILT = {name: os.path.abspath(path) for name, path in (arg.split("=", 1) for arg in sys.argv[1:])}
TIMEOUT = 60

BOGUS = (["--bogus"], "--bogus")

# (program: a name given as NAME=PATH or a script of the checkout; the wrong command lines
# besides BOGUS, each with the text its message must hold)
TABLE = [
    ("recogniser-standin", [(["--port"], "--port"), (["--reply"], "--reply")]),
    ("glyphinfo", [(["--bogus", "说"], "--bogus")]),
    ("fontinfo", [(["--face"], "--face"), (["--index", "x", "a.ttf"], '"x"')]),
    ("hzpy_gen", [(["--bogus", "in.txt", "out.dat"], "--bogus")]),
    ("qalvo_recognize", [(["--home"], "--home")]),
    ("scripts/check_readme_examples.py", []),
    ("scripts/fuzz_reach.py", [(["--report", "only_the_target"], "CORPUS")]),
    ("scripts/x11_screenshot.py", []),
    ("scripts/demo.sh", [(["now"], '"now"')]),
    ("scripts/test.sh", [(["now"], '"now"')]),
    ("scripts/install-deps.sh", []),
    ("scripts/demo_windows.sh", [(["build/release", "more"], '"more"')]),
    ("scripts/check_needed.sh", []),
    ("standins/cloud/cloud_server.py", []),
    ("standins/cloud/make_test_certs.sh", []),
    ("standins/frontend/sonivex_frontend.py", []),
    ("tools/hzbh_gen/hzbh_gen.py", []),
    ("tools/hzbs_gen/hzbs_gen.py", []),
    ("tools/hzjf_gen/hzjf_gen.py", []),
    ("tools/syexex_gen/syexex_gen.py", []),
    ("tools/default_theme/make_default_theme.py", []),
    ("lookup/fuzz_font/make_seeds.py", []),
    ("lookup/app/bitmaps/draw_bitmaps.py", []),
    ("platform/check_includes.py", []),
]


def command_of(program):
    """How the program is started: a built program by its path, a script by the
    interpreter its first line names."""
    if program in BUILT:
        return [BUILT[program]]
    path = os.path.join(ROOT, program)
    with open(path, encoding="utf-8") as f:
        first = f.readline()
    interpreter = first[2:].split() if first.startswith("#!") else ["sh"]
    if os.path.basename(interpreter[0]) == "env":
        interpreter = interpreter[1:]
    return interpreter + [path]


class CommandLines(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="command_lines.")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        home = os.path.join(self.tmp, "home")
        os.makedirs(os.path.join(home, "tmp"))
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": home,
            "TMPDIR": os.path.join(home, "tmp"),
            "XDG_RUNTIME_DIR": home,
            # The scripts' imports would leave __pycache__ folders in the checkout.
            "PYTHONDONTWRITEBYTECODE": "1",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "JOBS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    def run_program(self, command):
        """(exit status, stdout, stderr, files left in the folder it ran in), or a failure
        when it is still running after TIMEOUT seconds."""
        cwd = tempfile.mkdtemp(dir=self.tmp)
        proc = subprocess.Popen(command, cwd=cwd, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        try:
            out, err = proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
            self.fail("%s still running after %d s" % (command, TIMEOUT))
        finally:
            try:
                os.killpg(proc.pid, signal.SIGKILL)  # anything it left behind
            except ProcessLookupError:
                pass
        left = sorted(os.listdir(cwd))
        return (proc.returncode, out.decode(errors="replace"), err.decode(errors="replace"),
                left)

    def test_help_prints_the_usage_on_standard_output(self):
        for program, _ in TABLE:
            if program not in BUILT and "/" not in program:
                continue
            with self.subTest(program=program):
                code, out, err, left = self.run_program(command_of(program) + ["--help"])
                self.assertEqual((code, err, left), (0, "", []), out)
                self.assertTrue(out.startswith("usage: "), out)

    def test_a_wrong_command_line_is_named(self):
        for program, wrong in TABLE:
            if program not in BUILT and "/" not in program:
                continue
            for args, named in [BOGUS] + wrong:
                with self.subTest(program=program, args=args):
                    code, out, err, left = self.run_program(command_of(program) + args)
                    self.assertEqual((code, out, left), (2, "", []), err)
                    self.assertIn(named, err)
                    self.assertIn("usage: ", err)
                    self.assertNotIn("Traceback", err)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
