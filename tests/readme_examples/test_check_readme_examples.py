#!/usr/bin/python3
"""The README check on a fixture README of cases, each a block with the verdict the check must
give it.

Usage: test_check_readme_examples.py CHECK_SCRIPT
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = sys.argv[1]

# (name, README text of the case, verdict: "ok", "skip", "FAIL: <text in its report>" or
# "RULE: <text in its report>"; None: the text is no block at all). MARKER and CALLER_HOME
# stand for a path in the test's folder and the caller's home.
CASES = [
    ("passes", "```sh\necho hello\n```\n", "ok"),
    ("stops at the first failing command", "```sh\nfalse\ntouch MARKER.after-false\n```\n",
     "FAIL: exit status 1"),
    ("an unset variable fails", '```sh\necho "$no_such_variable"\n```\n',
     "FAIL: unbound variable"),
    ("a failing pipe stage fails", "```sh\nfalse | cat\n```\n", "FAIL: exit status 1"),
    ("output with ... and tabs matches",
     "```sh\nprintf 'a\\tb  c\\nnoise\\nthe end 42\\n'\n```\n\n"
     "```text\na b c\n...\nthe end ...\n```\n", "ok"),
    ("another thread's unfinished line before an output line",
     "```sh\nprintf 'status  role name: x\\nrole name: y\\n'\n```\n\n"
     "```text\nrole name: x\nrole name: y\n```\n", "ok"),
    ("an output line is not found inside a word",
     "```sh\necho 'xrole name: x'\n```\n\n```text\nrole name: x\n```\n",
     "FAIL: its output lacks the line\n    role name: x"),
    ("output lines must come in order",
     "```sh\nprintf 'second\\nfirst\\n'\n```\n\n```text\nfirst\nsecond\n```\n",
     "FAIL: its output lacks the line\n    second"),
    ("a missing output line fails", "```sh\necho hello\n```\n\n```text\ngoodbye\n```\n",
     "FAIL: its output lacks the line\n    goodbye"),
    ("prose between them: no output block", "```sh\necho hello\n```\n\nSays:\n\n"
     "```text\ngoodbye\n```\n", "ok"),
    ("the output decides when it shows the status the block ends with",
     "```sh\necho 'Sonivex exited with code 1'; exit 1\n```\n\n"
     "```text\nSonivex exited with code 1\n```\n", "ok"),
    ("a process left running fails", "```sh\nsleep 300 &\necho started\n```\n",
     "FAIL: it left processes running"),
    ("a process it ends itself is fine", "```sh\nsleep 300 &\nkill %1\n```\n", "ok"),
    ("no display, a home of its own, nothing of the caller's environment",
     '```sh\n[ -z "${DISPLAY:-}" ] && [ -z "${CALLER_ONLY:-}" ] && [ "$LANG" = C.UTF-8 ]\n'
     '[ -d "$HOME" ] && [ "$HOME" != CALLER_HOME ]\n'
     'case "$(mktemp -d)" in "$TMPDIR"/*) ;; *) exit 1 ;; esac\n```\n', "ok"),
    ("a block that needs a display is not run",
     "```sh\n# needs a display\ntouch MARKER.needs\n```\n", "skip"),
    ("an indented block is refused", "Text.\n\n    echo indented\n", "RULE: indented code block"),
    ("an untagged fence is refused", "```\necho untagged\n```\n", "RULE: fence without a tag"),
    ("another shell tag is refused", "```bash\necho bash\n```\n", "RULE: ```bash"),
    ("a list item's continuation is no indented block",
     "- an item\n  that goes on\n\n  more of the item\n", None),
]


class CheckTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="readme_check_test.")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.marker = os.path.join(self.tmp, "marker")
        self.readme = os.path.join(self.tmp, "README.md")

    def write_readme(self, cases):
        """Writes the cases one after another; returns the first line of each."""
        text, lines = "# Fixture\n\n", []
        for _, case, _ in cases:
            lines.append(text.count("\n") + 1)
            case = case.replace("MARKER", self.marker)
            case = case.replace("CALLER_HOME", os.path.expanduser("~"))
            text += case + "\nA paragraph.\n\n"
        with open(self.readme, "w", encoding="utf-8") as f:
            f.write(text)
        return lines

    def check(self, *options):
        env = dict(os.environ, DISPLAY=":99", CALLER_ONLY="yes")
        done = subprocess.run(["/usr/bin/python3", CHECK] + list(options) + [self.readme],
                              env=env, capture_output=True, text=True, timeout=600)
        return done.returncode, done.stdout + done.stderr

    def test_each_case_gets_its_verdict(self):
        lines = self.write_readme(CASES)
        code, report = self.check("--timeout", "120")
        self.assertEqual(code, 1, report)
        # Each case's part of the report: from its verdict line to the next one.
        parts = {}
        for m in re.finditer(r"(?ms)^(ok|FAIL|skip|RULE)\s+\S*README\.md:(\d+)\b(.*?)"
                             r"(?=^(?:ok|FAIL|skip|RULE|README examples)\b)", report):
            parts[int(m.group(2))] = (m.group(1), m.group(3))
        for (name, _, verdict), first, end in zip(CASES, lines, lines[1:] + [10 ** 6]):
            with self.subTest(name):
                # The verdict names the case's first line, or one within it (an indented block).
                found = [parts[n] for n in parts if first <= n < end]
                if verdict is None:
                    self.assertEqual(found, [], report)
                    continue
                kind, _, detail = verdict.partition(": ")
                self.assertEqual(len(found), 1, report)
                self.assertEqual(found[0][0], kind, report)
                self.assertIn(detail, found[0][1])
        self.assertFalse(os.path.exists(self.marker + ".after-false"))
        self.assertFalse(os.path.exists(self.marker + ".needs"))
        self.assertRegex(report, r"README examples: 14 run, 7 failed, 1 skipped; 3 rule")

    def test_lists_the_examples_and_runs_none(self):
        self.write_readme([("", "```sh\ntouch MARKER\n```\n", "ok"),
                           ("", "```sh\n# needs root\ntouch MARKER\n```\n", "skip")])
        code, listing = self.check("--list")
        self.assertEqual(code, 0, listing)
        self.assertRegex(listing, r"(?m)^run\s+\S*README\.md:3$")
        self.assertRegex(listing, r"(?m)^skip\s+\S*README\.md:9 \(needs root\)$")
        self.assertFalse(os.path.exists(self.marker))

    def test_a_readme_that_is_not_there_is_named(self):
        self.write_readme([("", "```sh\ntouch MARKER\n```\n", "ok")])
        missing = os.path.join(self.tmp, "MISSING.md")
        for where in ("before", "after"):
            with self.subTest(where):
                done = subprocess.run(
                    ["/usr/bin/python3", CHECK] +
                    ([missing, self.readme] if where == "before" else [self.readme, missing]),
                    capture_output=True, text=True, timeout=600)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(missing, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertFalse(os.path.exists(self.marker))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
