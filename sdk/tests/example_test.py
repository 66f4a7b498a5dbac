#!/usr/bin/python3
"""The example program qalvo_recognize against the stand-in recogniser: result lines and exit
status on success, and a non-zero status with a clear message on each kind of failure.

usage: example_test.py QALVO_RECOGNIZE LIBTALVEXPROXY RECOGNISER_STANDIN
"""
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

PROGRAM, PROXY, SERVER = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)


def write_wav(path, seconds, rate=16000, channels=1):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = int(rate * seconds)
        w.writeframes(b"".join(struct.pack("<h", int(6000 * math.sin(i * 0.2))) * channels
                               for i in range(frames)))


class ExampleProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="qalvo_example.")
        cls.home = cls.tmp.name
        os.makedirs(os.path.join(cls.home, "bin"))
        os.makedirs(os.path.join(cls.home, "conf"))
        os.symlink(PROXY, os.path.join(cls.home, "bin", "libTalvexProxy.so"))
        with open(os.path.join(cls.home, "conf", "Qalvo_SDK.conf"), "w") as f:
            # No audio format here: the program says its audio is 16 kHz itself.
            f.write("[engine]\nsample_rate=16000\n[default]\nstream=1\n")
        # Log lines go to a file so that standard output holds only the program's own lines.
        with open(os.path.join(cls.home, "conf", "Qalvo_SDK_log.conf"), "w") as f:
            f.write("log4cpp.rootCategory=INFO, file\n"
                    "log4cpp.appender.file=FileAppender\n"
                    f"log4cpp.appender.file.fileName={cls.home}/sdk.log\n"
                    "log4cpp.appender.file.layout=PatternLayout\n"
                    "log4cpp.appender.file.layout.ConversionPattern=%p %c %m%n\n")
        cls.wav = os.path.join(cls.home, "speech.wav")
        write_wav(cls.wav, 2.0)
        cls.server = subprocess.Popen([SERVER, "--port", "0"], stdout=subprocess.PIPE)
        line = cls.server.stdout.readline().decode()
        assert line.startswith("listening on 127.0.0.1:"), line
        cls.address = line.split()[-1]

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(timeout=30)
        cls.tmp.cleanup()

    def run_program(self, *args):
        return subprocess.run([PROGRAM, "--home", self.home, *args], capture_output=True,
                              text=True, timeout=120)

    def test_streams_a_file_and_prints_each_result(self):
        done = self.run_program(self.address, self.wav)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        results = re.findall(r"^result (\d+): \[(\d+)-(\d+) ms\] (.*) \(score \d+\)$",
                             done.stdout, re.M)
        self.assertTrue(results, done.stdout)
        # Streamed as one task: the last result covers both seconds.
        self.assertIn("2.00 秒", results[-1][3])
        self.assertRegex(done.stdout, rf"(?m)^done: {len(results)} result\(s\)$")
        # The closing call brings the stream's final result: no new audio, so the text of the
        # last result, marked as the final one rather than counted as one more.
        final = re.findall(r"^final: \[\d+-\d+ ms\] (.*) \(score \d+\)$", done.stdout, re.M)
        self.assertEqual(final, [results[-1][3]])

    def test_other_capability_and_chunk_size(self):
        done = self.run_program("--cap", "asr.cloud.analysis", "--chunk", "16000", self.address,
                                self.wav)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertRegex(done.stdout, r"(?m)^result 1: \[\d+-\d+ ms\] role 1: ")

    def test_failures_exit_non_zero_with_a_message(self):
        stereo = os.path.join(self.home, "stereo.wav")
        write_wav(stereo, 0.1, channels=2)
        not_wav = os.path.join(self.home, "notes.txt")
        with open(not_wav, "w") as f:
            f.write("no audio here")
        cases = [
            ((), 2, "usage: qalvo_recognize"),
            (("--chunk", "0", self.address, self.wav), 2, "usage:"),
            (("1.2.3.4", self.wav), 1, "error: Qalvo_Init failed with code 1"),
            ((self.address, os.path.join(self.home, "missing.wav")), 1, "cannot open"),
            ((self.address, not_wav), 1, "is not a RIFF/WAVE file"),
            ((self.address, stereo), 1, "16000 Hz 16-bit mono needed"),
            (("--cap", "dictation", self.address, self.wav), 1,
             "error: Qalvo_SessionStart failed with code 6"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                done = self.run_program(*args)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertIn(message, done.stderr)

    def test_errors_are_named_with_what_to_do(self):
        bin_only = os.path.join(self.home, "bin_only")
        os.makedirs(os.path.join(bin_only, "bin"))
        os.symlink(PROXY, os.path.join(bin_only, "bin", "libTalvexProxy.so"))
        empty = os.path.join(self.home, "empty")
        os.makedirs(empty)
        cases = [
            ("home with only bin/", ["--home", bin_only, self.address],
             "code 5 (QALVO_ERR_ENGINE_LIST): "
             f"{bin_only}/conf/Qalvo_SDK.conf is missing or unreadable"),
            ("empty home", ["--home", empty, self.address],
             f"code 5 (QALVO_ERR_ENGINE_LIST): {empty}/bin/libTalvexProxy.so is missing"),
            ("home that does not exist", ["--home", os.path.join(self.home, "none"),
                                          self.address],
             "code 37 (QALVO_ERR_HOME_INVALID): NIMBREL_HOME"),
            ("no home at all", [self.address],
             "code 36 (QALVO_ERR_HOME_NOT_SET): NIMBREL_HOME is not set: give --home DIR"),
            ("unreachable server", ["--home", self.home, "127.0.0.1:1"],
             "code 1 (QALVO_ERR_FAILED): no recogniser server accepted a connection at "
             "127.0.0.1:1"),
            ("unknown capability", ["--home", self.home, "--cap", "dictation", self.address],
             "code 6 (QALVO_ERR_CAPABILITY_NOT_FOUND): no engine has the capability "
             "'dictation': use freetalk, grammar, keywordspot or analysis"),
        ]
        env = {k: v for k, v in os.environ.items() if k != "NIMBREL_HOME"}
        for what, args, message in cases:
            with self.subTest(what):
                done = subprocess.run([PROGRAM, *args, self.wav], capture_output=True, text=True,
                                      timeout=120, env=env)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn("error: Qalvo_", done.stderr)
                self.assertIn(message, done.stderr)
                if "NIMBREL_HOME" in message or "is missing" in message:
                    self.assertIn("NIMBREL_HOME must hold:", done.stderr)

    def test_server_that_is_gone(self):
        # A port nobody listens on: the back end's probe fails and Init reports it.
        probe = subprocess.Popen([SERVER, "--port", "0"], stdout=subprocess.PIPE)
        address = probe.stdout.readline().decode().split()[-1]
        probe.terminate()
        probe.wait(timeout=30)
        done = self.run_program(address, self.wav)
        self.assertEqual(done.returncode, 1)
        self.assertIn("error: Qalvo_Init failed with code 1", done.stderr)


if __name__ == "__main__":
    if not SERVER:
        sys.exit(__doc__)
    unittest.main(argv=sys.argv[:1], verbosity=2)
