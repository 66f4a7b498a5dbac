#!/usr/bin/python3
"""glyphinfo's exit status and messages: its usage, and every data file that is present but
does not load (exit 1, naming the file and why), next to the sound folder (exit 0).

usage: cli_test.py GLYPHINFO DATA_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

GLYPHINFO, DATA = sys.argv[1:3] if len(sys.argv) >= 3 else (None, None)
FILES = ("hzpy.dat", "hzbh.dat", "hzbs.dat", "hzjf.dat")


def run(*args):
    return subprocess.run([GLYPHINFO, *args], capture_output=True, text=True, timeout=120)


class Usage(unittest.TestCase):
    def test_help_prints_the_usage_and_succeeds(self):
        for flag in ("--help", "-h"):
            done = run(flag)
            self.assertEqual(done.returncode, 0, flag)
            self.assertTrue(done.stdout.startswith("usage: glyphinfo DATA_DIR TEXT..."), done.stdout)
            self.assertIn("Exit 0; 1 when", done.stdout)
            self.assertEqual(done.stderr, "")


class DataFiles(unittest.TestCase):
    """Each case damages one file of a fresh copy of the generated data folder."""

    def setUp(self):
        self.fresh_copy()

    def tearDown(self):
        self.tmp.cleanup()

    def fresh_copy(self):
        if hasattr(self, "tmp"):
            self.tmp.cleanup()
        self.tmp = tempfile.TemporaryDirectory(prefix="glyphinfo.")
        self.dir = self.tmp.name
        for name in FILES:
            shutil.copy(os.path.join(DATA, name), self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def cut(self, name, size):
        with open(self.path(name), "r+b") as f:
            f.truncate(size)

    def patch(self, name, offset, data):
        with open(self.path(name), "r+b") as f:
            f.seek(offset)
            f.write(data)

    def test_sound_copy_loads(self):
        done = run(self.dir, "说")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.startswith("说\tU+8BF4\t"), done.stdout)

    def test_each_file_that_does_not_load_fails_with_its_reason(self):
        cases = [
            ("hzjf.dat cut short", lambda: self.cut("hzjf.dat", 1807), "hzjf.dat",
             "1807 bytes, where hzjf.dat has 16384 to 65536"),
            ("hzjf.dat with a code point beyond the tables",
             lambda: self.patch("hzjf.dat", 0, b"\xff\xff\xff\x7f"), "hzjf.dat", "hzjf.dat"),
            ("hzbh.dat cut short", lambda: self.cut("hzbh.dat", 4096), "hzbh.dat",
             "4096 bytes, where hzbh.dat has 2097152 to 4194304"),
            ("hzbh.dat with High below Low",
             lambda: self.patch("hzbh.dat", 8, b"\x10\x00\x00\x00\x01\x00\x00\x00"), "hzbh.dat",
             ""),
            ("hzpy.dat missing", lambda: os.unlink(self.path("hzpy.dat")), "hzpy.dat",
             "No such file or directory"),
            ("hzpy.dat damaged", lambda: self.patch("hzpy.dat", 40, b"\x00\x00"), "hzpy.dat",
             "checksum mismatch"),
            ("hzpy.dat cut short", lambda: self.cut("hzpy.dat", 1000), "hzpy.dat",
             "1000 bytes, where hzpy.dat has"),
            ("hzbs.dat cut short", lambda: self.cut("hzbs.dat", 30), "hzbs.dat",
             "读取汉字偏旁部首数据失败"),
        ]
        for what, damage, name, reason in cases:
            with self.subTest(what):
                self.fresh_copy()
                damage()
                done = run(self.dir, "说")
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertTrue(done.stderr.startswith(f"glyphinfo: cannot load {self.path(name)}: "),
                                done.stderr)
                self.assertIn(reason, done.stderr)


if __name__ == "__main__":
    if not DATA:
        sys.exit(__doc__)
    unittest.main(argv=sys.argv[:1], verbosity=2)
