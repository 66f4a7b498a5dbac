#!/usr/bin/python3
"""What a fuzz target reaches from its seed corpus.

    fuzz_reach.py FUZZER CORPUS FUNCTION...   check: every FUNCTION is covered
    fuzz_reach.py --report FUZZER CORPUS      list the covered and uncovered functions of
                                              our own sources, with their edges

FUZZER is a libFuzzer binary of the asan preset; it runs every file of CORPUS once
(-runs=0) and prints its coverage (-print_coverage=1, symbolised by llvm-symbolizer).
A FUNCTION is an unqualified or partly qualified name ("ParsePinyinFile",
"Reader::Take"); it is reached when libFuzzer saw any of its edges run. Exit 0 when all
are reached, 1 (naming the others) when not.
"""
import os
import re
import subprocess
import sys
import tempfile

LINE = re.compile(r"^(UN)?COVERED_FUNC: hits: (\d+) edges: (\d+)/(\d+) (.*) (\S+):(\d+)$")


def coverage(fuzzer, corpus):
    """[(covered, edges hit, edges, function, file)] as libFuzzer prints them."""
    with tempfile.TemporaryDirectory(prefix="fuzz_reach.") as work:
        # The seeds are read from a copy, so that nothing is written next to them.
        done = subprocess.run([fuzzer, "-runs=0", "-print_coverage=1", work, corpus],
                              capture_output=True, text=True, errors="replace", timeout=600)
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


def main(argv):
    report = argv[:1] == ["--report"]
    if report:
        argv = argv[1:]
    if len(argv) < 2 or (not report and len(argv) < 3):
        sys.exit(__doc__)
    fuzzer, corpus, wanted = argv[0], argv[1], argv[2:]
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
