#!/usr/bin/python3
"""Runs the shell examples of the READMEs against the build, as a reader would paste them.

    check_readme_examples.py [--list] [--jobs N] [--timeout SECONDS] [README.md ...]

Without README arguments every README.md of the checkout is read (build folders and hidden
folders left out). The rules, which README.md states for readers too:

- An example is a fenced block tagged `sh` (other shell tags are refused). Anything else that is not a command (a usage
  synopsis, a file's contents, a syntax) is fenced as `text`, `ini` or its language; an
  indented code block, or a fence without a tag, is refused, so that no command escapes
  the check untagged.
- A block whose first line is a comment `# needs ...` (a display, root, a sound card, ...)
  needs what the check does not have: it is listed as skipped, with that reason, and not run.
- Every other block runs on its own in a new `bash` with `set -euo pipefail`, from the root of
  the checkout, with nothing of the caller's environment but PATH: LANG=C.UTF-8, no DISPLAY,
  and HOME, the XDG folders, XDG_RUNTIME_DIR and TMPDIR in a temporary folder of its own that
  is removed afterwards, so no user's settings are read or touched.
- A block passes when it ends with status 0. When a `text` block follows it with only blank
  lines between, that block is its output: the block then passes when its output (standard
  output and error together) holds every non-blank line of the output block, in order, with
  `...` standing for any text and runs of blanks (tabs too) equal to one space; the status
  is then what that output reports. An output line may carry other text before the
  expected one, after a blank (another thread's unfinished console line).
- A block that ran to its end must not leave processes running or files in the checkout. A
  block that stopped at a failing command has what it started ended for it.

Exit status 0 when every example that ran passed and no README breaks the rules, 1 otherwise,
2 on a wrong command line (a README that cannot be read included; nothing is run then).
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHELL_TAGS = ("sh",)
OTHER_SHELL_TAGS = ("bash", "shell", "console", "shell-session", "zsh")
NEEDS = re.compile(r"^#\s*needs\s+(.+?)\s*$")
FENCE_OPEN = re.compile(r"^(\s*)(`{3,}|~{3,})\s*([^\s`]*)")
LIST_ITEM = re.compile(r"^(\s*)([-*+]|\d+[.)])(\s+)\S")


class Block:
    def __init__(self, path, line, tag, text):
        self.path = path  # relative to ROOT
        self.line = line  # 1-based line of the opening fence
        self.tag = tag
        self.text = text
        self.output = None  # the expected output block, for shell examples
        self.needs = None

    @property
    def where(self):
        return "%s:%d" % (self.path, self.line)


def parse_readme(path):
    """The fenced blocks of one README and the rule breaks found in it."""
    rel = os.path.relpath(path, ROOT)
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, problems = [], []
    list_indent = None  # content indent of the list item being continued, if any
    previous_blank = True
    i = 0
    while i < len(lines):
        line = lines[i]
        opened = FENCE_OPEN.match(line)
        if opened:
            indent, fence, tag = len(opened.group(1)), opened.group(2), opened.group(3)
            close = re.compile(r"^\s*" + re.escape(fence[0]) + "{%d,}\\s*$" % len(fence))
            body = []
            j = i + 1
            while j < len(lines) and not close.match(lines[j]):
                text = lines[j]
                strip = len(text) - len(text.lstrip(" "))
                body.append(text[min(strip, indent):])
                j += 1
            if j == len(lines):
                problems.append("%s:%d: fence never closed" % (rel, i + 1))
            if not tag:
                problems.append("%s:%d: fence without a tag: ```sh for an example the check "
                                "runs, ```text (or the language) for anything else" % (rel, i + 1))
            elif tag in OTHER_SHELL_TAGS:
                problems.append("%s:%d: ```%s: tag shell examples ```sh, which the check runs"
                                % (rel, i + 1, tag))
            blocks.append(Block(rel, i + 1, tag, "\n".join(body) + "\n"))
            i = j + 1
            previous_blank = False
            continue
        stripped = line.strip()
        if not stripped:
            previous_blank = True
            i += 1
            continue
        indent = len(line) - len(line.lstrip(" "))
        item = LIST_ITEM.match(line)
        if item:
            list_indent = len(item.group(1)) + len(item.group(2)) + len(item.group(3))
        elif previous_blank:
            base = list_indent if list_indent is not None and indent >= list_indent else 0
            if indent >= base + 4:
                problems.append(
                    "%s:%d: indented code block: fence it as ```sh (an example the check "
                    "runs) or ```text (not a command)" % (rel, i + 1))
                while i + 1 < len(lines) and (not lines[i + 1].strip() or
                                              lines[i + 1].startswith(" " * (base + 4))):
                    i += 1
            elif list_indent is not None and indent < list_indent:
                list_indent = None
        if stripped.startswith("#") and indent == 0:
            list_indent = None
        previous_blank = False
        i += 1
    return blocks, problems


def examples_of(blocks):
    """The shell examples, each with its expected output block when one follows it."""
    examples = []
    for block in blocks:
        if block.tag not in SHELL_TAGS:
            continue
        first = block.text.split("\n", 1)[0]
        needs = NEEDS.match(first)
        if needs:
            block.needs = needs.group(1)
        examples.append(block)
    return examples


def attach_outputs(path, blocks):
    """Links each shell block to a `text` block that follows it with only blank lines
    between."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        lines = f.read().split("\n")
    for k in range(len(blocks) - 1):
        block, after = blocks[k], blocks[k + 1]
        if block.tag not in SHELL_TAGS or after.tag != "text":
            continue
        end = block.line + block.text.count("\n")  # 0-based index of the closing fence
        between = lines[end + 1:after.line - 1]
        if all(not l.strip() for l in between):
            block.output = after


def squeeze(line):
    """A line with each run of blanks (tabs too) made one space, and none at its ends."""
    return " ".join(line.split())


def output_matches(expected, actual):
    """Which expected line was not found, or None when every one was, in order. Runs of
    blanks compare equal to one space, so a README can show tab-separated output. An
    expected line may end an output line: a program's threads print to one console, and
    another thread's unfinished line can stand in front of the one the README shows."""
    got = [squeeze(l) for l in actual.split("\n")]
    at = 0
    for want in expected.split("\n"):
        want = squeeze(want)
        if not want or want == "...":
            continue
        pattern = re.compile(
            "(?:.* )?" + ".*".join(re.escape(part) for part in want.split("...")))
        while at < len(got) and not pattern.fullmatch(got[at]):
            at += 1
        if at == len(got):
            return want
        at += 1
    return None


def group_members(pgid):
    """The processes of a process group, as "pid command" texts."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if len(fields) > 2 and fields[2] == str(pgid) and fields[0] != "Z":
            members.append("%s %s" % (entry, command))
    return members


def end_group(pgid):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(pgid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            if not group_members(pgid):
                return
            time.sleep(0.05)


def clean_environment(tmp):
    home = os.path.join(tmp, "home")
    env = {
        "PATH": os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
        "LANG": "C.UTF-8",
        "TERM": "dumb",
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": os.path.join(tmp, "run"),
        "TMPDIR": os.path.join(tmp, "tmp"),
    }
    for folder in (env["XDG_CONFIG_HOME"], env["XDG_DATA_HOME"], env["XDG_STATE_HOME"],
                   env["XDG_CACHE_HOME"], env["XDG_RUNTIME_DIR"], env["TMPDIR"]):
        os.makedirs(folder, mode=0o700, exist_ok=True)
    return env


def run_example(block, timeout):
    """Runs one example; returns (passed, seconds, report lines)."""
    tmp = tempfile.mkdtemp(prefix="readme-example.")
    started = time.monotonic()
    try:
        env = clean_environment(tmp)
        script = os.path.join(tmp, "example.sh")
        with open(script, "w", encoding="utf-8") as f:
            f.write(block.text)
        out_path = os.path.join(tmp, "output")
        with open(out_path, "wb") as out:
            proc = subprocess.Popen(
                ["bash", "--noprofile", "--norc", "-euo", "pipefail", script],
                cwd=ROOT, env=env, stdin=subprocess.DEVNULL, stdout=out,
                stderr=subprocess.STDOUT, start_new_session=True)
            timed_out = False
            try:
                status = proc.wait(timeout)
            except subprocess.TimeoutExpired:
                timed_out = True
                status = None
        # What the block ended itself (kill %1) may take a moment to go.
        deadline = time.monotonic() + 5
        left = group_members(proc.pid)
        while left and not timed_out and time.monotonic() < deadline:
            time.sleep(0.05)
            left = group_members(proc.pid)
        end_group(proc.pid)
        if timed_out:
            proc.wait()
        seconds = time.monotonic() - started
        with open(out_path, "rb") as f:
            output = f.read().decode("utf-8", errors="replace")
        why = None
        if timed_out:
            why = "still running after %d s" % timeout
        elif block.output is not None:
            missing = output_matches(block.output.text, output)
            if missing is not None:
                why = "exit status %d; its output lacks the line\n    %s\n  (output block at %s)" % (
                    status, missing, block.output.where)
        elif status != 0:
            why = "exit status %d" % status
        if why is None and status == 0 and left:
            why = "it left processes running:\n    " + "\n    ".join(left)
        if why is None:
            return True, seconds, []
        report = ["FAIL %s: %s" % (block.where, why), "  the example:"]
        report += ["    " + l for l in block.text.rstrip("\n").split("\n")]
        tail = output.rstrip("\n").split("\n")[-40:]
        report.append("  its output%s:" % (" (last 40 lines)" if len(tail) == 40 else ""))
        report += ["    " + l for l in tail]
        return False, seconds, report
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def checkout_changes():
    """Files of the checkout that git sees as changed or new (ignored ones left out)."""
    done = subprocess.run(["git", "status", "--porcelain", "--untracked-files=all"],
                          cwd=ROOT, capture_output=True, text=True)
    if done.returncode != 0:
        return None
    return set(done.stdout.splitlines())


def find_readmes():
    found = []
    for folder, dirs, files in os.walk(ROOT):
        rel = os.path.relpath(folder, ROOT)
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and
                         not (rel == "." and (d == "build" or d.startswith("build-"))))
        if "README.md" in files:
            found.append(os.path.join(folder, "README.md"))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("readmes", nargs="*", help="README files (default: all)")
    parser.add_argument("--list", action="store_true", help="list the examples, run none")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1),
                        help="examples run at once (default: up to 4)")
    parser.add_argument("--timeout", type=float, default=180,
                        help="seconds one example may take (default 180)")
    opts = parser.parse_args()

    readmes = [os.path.abspath(p) for p in opts.readmes] or find_readmes()
    examples, problems = [], []
    for path in readmes:
        # Every README is read before any example runs: a wrong name stops the check at once.
        try:
            blocks, found = parse_readme(path)
        except (OSError, UnicodeDecodeError) as e:
            parser.error("cannot read %s: %s" % (
                path, e.strerror if isinstance(e, OSError) else "not UTF-8"))
        problems += found
        attach_outputs(os.path.relpath(path, ROOT), blocks)
        examples += examples_of(blocks)
    for problem in problems:
        print("RULE " + problem)

    to_run = [e for e in examples if e.needs is None]
    skipped = [e for e in examples if e.needs is not None]
    if opts.list:
        for e in examples:
            print("%-5s %s%s" % ("skip" if e.needs else "run", e.where,
                                 " (needs %s)" % e.needs if e.needs else ""))
        return 1 if problems else 0

    build = os.path.join(ROOT, "build", "release")
    if any("build/release" in e.text for e in to_run) and not os.path.isdir(build):
        print("no release build in %s: run scripts/demo.sh (or build the release preset) first"
              % build)
        return 1
    before = checkout_changes()
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max(1, opts.jobs)) as pool:
        runs = {pool.submit(run_example, e, opts.timeout): e for e in to_run}
        for future in concurrent.futures.as_completed(runs):
            e = runs[future]
            passed, seconds, report = future.result()
            if passed:
                print("ok   %s (%.1f s)" % (e.where, seconds))
            else:
                failed += 1
                print("\n".join(report))
            sys.stdout.flush()
    for e in skipped:
        print("skip %s (needs %s)" % (e.where, e.needs))
    after = checkout_changes()
    left = sorted(after - before) if before is not None and after is not None else []
    if left:
        print("FAIL the examples left files in the checkout:\n    " + "\n    ".join(left))
    print("README examples: %d run, %d failed, %d skipped; %d rule break(s)%s" %
          (len(to_run), failed, len(skipped), len(problems),
           "; files left in the checkout" if left else ""))
    return 1 if failed or problems or left else 0


if __name__ == "__main__":
    sys.exit(main())
