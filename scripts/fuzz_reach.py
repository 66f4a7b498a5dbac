#!/usr/bin/python3
"""What a fuzz target reaches from its seed corpus.

    fuzz_reach.py FUZZER CORPUS FUNCTION...   check: every FUNCTION is covered
    fuzz_reach.py --report FUZZER CORPUS      list the covered and uncovered functions of
                                              our own sources, with their edges

FUZZER is a libFuzzer binary of the asan preset, by its path or by its target name alone
(hzpy_load_fuzz), which is looked up in build/asan of this checkout; it runs every file of
CORPUS once (-runs=0) and prints its coverage (-print_coverage=1, symbolised by
llvm-symbolizer). A FUNCTION is an unqualified or partly qualified name ("ParsePinyinFile",
"Reader::Take"); it is reached when libFuzzer saw any of its edges run. Exit 0 when all
are reached, 1 (naming the others) when not or when the fuzzer fails, 2 on a wrong command
line (a fuzzer or corpus that is not there included).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINE = re.compile(r"^(UN)?COVERED_FUNC: hits: (\d+) edges: (\d+)/(\d+) (.*) (\S+):(\d+)$")


def coverage(fuzzer, corpus):
    """[(covered, edges hit, edges, function, file)] as libFuzzer prints them."""
    with tempfile.TemporaryDirectory(prefix="fuzz_reach.") as work:
        # The seeds are read from a copy, so that nothing is written next to them.
        try:
            done = subprocess.run([fuzzer, "-runs=0", "-print_coverage=1", work, corpus],
                                  capture_output=True, text=True, errors="replace",
                                  timeout=600)
        except OSError as e:
            sys.exit(f"{fuzzer} does not run: {e.strerror}")
    if done.returncode != 0:
        sys.exit(f"{fuzzer} exited {done.returncode}:\n{done.stderr[-3000:]}")
    found = []
    for line in (done.stdout + done.stderr).splitlines():
        m = LINE.match(line)
        if m:
            # libFuzzer's counters are 8 bits wide and wrap: a function entered a multiple of
            # 256 times is listed as uncovered, but its inner edges still count.
            hit = int(m.group(3))
            found.append((m.group(1) is None or hit > 0, hit, int(m.group(4)), m.group(5),
                          m.group(6)))
    if not found:
        sys.exit(f"{fuzzer} printed no coverage")
    return found


def short(name):
    """The function's own name: no parameters, template arguments or namespaces."""
    name = re.sub(r"\) const$", ")", name.replace("(anonymous namespace)::", ""))
    depth, out = 0, ""
    for ch in name:
        if ch in "(<":
            depth += 1
        elif ch in ")>":
            depth -= 1
        elif depth == 0:
            out += ch
    out = out.split(" ")[-1]
    parts = out.split("::")
    return "::".join(parts[-2:]) if len(parts) > 2 else out


def ours(path):
    path = os.path.normpath(path)
    return "/usr/" not in path and "/build/" not in path and "/gen/" not in path


def find_fuzzer(parser, name):
    """The path of FUZZER: as given when it names a file, else the target of that name in
    the asan build of this checkout."""
    if os.path.isfile(name):
        return os.path.abspath(name)  # a name alone would be looked up in PATH
    if os.sep in name:
        parser.error(f"no fuzzer {name}: no such file")
    build = os.path.join(ROOT, "build", "asan")
    for folder, dirs, files in os.walk(build):
        dirs[:] = [d for d in dirs if d != "CMakeFiles"]
        if name in files and os.access(os.path.join(folder, name), os.X_OK):
            return os.path.join(folder, name)
    parser.error(f"no fuzz target {name} in {build}: build it with "
                 f"`cmake --build --preset asan --target {name}`, or give its path")


def main(argv):
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        usage="%(prog)s FUZZER CORPUS FUNCTION...\n       %(prog)s --report FUZZER CORPUS")
    parser.add_argument("--report", action="store_true",
                        help="list what the seeds reach and miss instead of checking")
    # Optional to argparse, so that an unknown option is named before a missing argument.
    parser.add_argument("fuzzer", metavar="FUZZER", nargs="?",
                        help="the libFuzzer binary: its path, or its target name in build/asan")
    parser.add_argument("corpus", metavar="CORPUS", nargs="?", help="the folder of seeds")
    parser.add_argument("wanted", metavar="FUNCTION", nargs="*",
                        help="a function the seeds must reach")
    opts = parser.parse_args(argv)
    if opts.corpus is None:
        parser.error("CORPUS is missing" if opts.fuzzer else "FUZZER and CORPUS are missing")
    report = opts.report
    if report and opts.wanted:
        parser.error("--report takes no FUNCTION")
    if not report and not opts.wanted:
        parser.error("no FUNCTION to check (or --report to list what is reached)")
    if not os.path.isdir(opts.corpus):
        parser.error(f"no corpus folder {opts.corpus}")
    fuzzer, corpus, wanted = find_fuzzer(parser, opts.fuzzer), opts.corpus, opts.wanted
    funcs = coverage(fuzzer, corpus)
    if report:
        by_file = {}
        for covered, hit, edges, name, path in funcs:
            if ours(path):
                by_file.setdefault(os.path.basename(path), []).append((covered, hit, edges,
                                                                       short(name)))
        for file, entries in sorted(by_file.items()):
            reached = [e for e in entries if e[0]]
            if not reached:
                continue
            hit = sum(e[1] for e in entries)
            edges = sum(e[2] for e in entries)
            print(f"{file}: {len(reached)} of {len(entries)} functions, {hit} of {edges} edges")
            print("  reached: " + ", ".join(sorted({e[3] for e in reached})))
            missed = sorted({e[3] for e in entries if not e[0]} - {e[3] for e in reached})
            if missed:
                print("  not reached: " + ", ".join(missed))
        return 0
    missing = []
    for want in wanted:
        pattern = re.compile(r"(^|::|\s)" + re.escape(want) + r"(\(|<|\[|$)")
        if not any(covered and pattern.search(name.replace("(anonymous namespace)::", ""))
                   for covered, _, _, name, _ in funcs):
            missing.append(want)
    for want in missing:
        print(f"not reached from the seeds: {want}")
    print(f"{os.path.basename(fuzzer)}: {len(wanted) - len(missing)} of {len(wanted)} reached")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
