#!/usr/bin/python3
"""Checks that every include of a platform header names its folder ("platform/fs/whole_file.h"),
so a header is found by one path from anywhere in the tree and no target reaches a facility
through another target's include folders.

    check_includes.py SOURCE_ROOT
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
SOURCES = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".inc")
SKIP = {".git", "build", "__pycache__"}


def platform_headers(root):
    """{base name: "platform/<facility>/<name>"} of the facilities' own headers."""
    headers = {}
    base = os.path.join(root, "platform")
    for facility in sorted(os.listdir(base)):
        folder = os.path.join(base, facility)
        if not os.path.isdir(folder):
            continue
        for name in os.listdir(folder):
            if name.endswith(".h"):
                headers[name] = "platform/%s/%s" % (facility, name)
    return headers


def main(root):
    headers = platform_headers(root)
    problems = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIP and not d.startswith("build")]
        for name in files:
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                wanted = headers.get(os.path.basename(included))
                if wanted is None or included == wanted:
                    continue
                # A header of the same name beside the including file is another header.
                if os.path.exists(os.path.join(folder, included)):
                    continue
                problems.append("%s: #include \"%s\" (write \"%s\")" %
                                (os.path.relpath(path, root), included, wanted))
    for p in problems:
        print(p)
    print("%d platform headers, %d includes that do not name their folder" %
          (len(headers), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     usage="%(prog)s SOURCE_ROOT")
    # Optional to argparse, so that an unknown option is named before a missing argument.
    parser.add_argument("root", metavar="SOURCE_ROOT", nargs="?", help="the root of the checkout")
    root = parser.parse_args().root
    if root is None:
        parser.error("SOURCE_ROOT is missing")
    if not os.path.isdir(os.path.join(root, "platform")):
        parser.error("%s is no source root: it has no platform folder" % root)
    sys.exit(main(root))
