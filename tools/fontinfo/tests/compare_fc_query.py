#!/usr/bin/python3
"""Checks fontinfo's reading of a real font file against fontconfig's (fc-query) and, where
they differ, against python3-fonttools.

Names: for every face index, the names fontinfo reports are among fc-query's full names,
and they are exactly the Windows-platform full names of the accepted languages that
fontTools finds.
Coverage below U+30000: fontinfo covers everything fc-query's charset holds; what it adds
is U+0000 or code points that the font's Windows cmap subtables map to no glyph (a whole
segment counts as covered, glyphs or not).

usage: compare_fc_query.py FONTINFO FONTFILE
"""
import subprocess
import sys

from fontTools.ttLib import TTCollection, TTFont

LIMIT = 0x30000
LANGUAGES = {2052, 1028, 1033, 1041, 1042, 2057, 3076, 4100, 5124}


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def parse_runs(text, sep):
    covered = set()
    for item in text.split(sep):
        item = item.strip()
        if not item:
            continue
        first, _, last = item.partition("-")
        a = int(first, 16)
        b = int(last, 16) if last else a
        covered.update(range(a, min(b, LIMIT - 1) + 1))
    return covered


_collections = {}


def fonttools_font(path, index):
    with open(path, "rb") as f:
        collection = f.read(4) == b"ttcf"
    if not collection:
        return TTFont(path, lazy=True)
    if path not in _collections:
        _collections[path] = TTCollection(path, lazy=True)
    return _collections[path].fonts[index]


def windows_full_names(font):
    names = set()
    for rec in font["name"].names:
        if (rec.platformID, rec.nameID) == (3, 4) and rec.platEncID in (0, 1) \
                and rec.langID in LANGUAGES:
            names.add(rec.toUnicode().strip())
    return names


def unmapped(font, code_points):
    """The code points that no Windows cmap subtable maps to a real glyph."""
    maps = [t.cmap for t in font["cmap"].tables if t.platformID == 3]
    return {cp for cp in code_points if all(m.get(cp, ".notdef") == ".notdef" for m in maps)}


def main():
    fontinfo, path = sys.argv[1], sys.argv[2]
    failures = []
    ours = {}
    for line in run(fontinfo, path).splitlines():
        _, index, names = line.split("\t")
        ours[int(index)] = set(names.split(";"))
    fc = {}
    for line in run("fc-query", "-f", "%{index}\t%{fullname}\t%{charset}\n", path).splitlines():
        index, names, charset = line.split("\t")
        fc[int(index)] = (set(names.split(",")), parse_runs(charset, " "))
    if set(ours) != set(fc):
        failures.append(f"face indices: ours {sorted(ours)}, fc-query {sorted(fc)}")

    for index in sorted(set(ours) & set(fc)):
        fc_names, fc_covered = fc[index]
        font = fonttools_font(path, index)
        if not ours[index] <= fc_names:
            failures.append(f"{index}: names {ours[index] - fc_names} unknown to fc-query")
        if ours[index] != windows_full_names(font):
            failures.append(f"{index}: names {ours[index]} != fontTools {windows_full_names(font)}")
        covered = parse_runs(run(fontinfo, path, "--index", str(index)), "\n")
        missing = fc_covered - covered
        if missing:
            failures.append(f"{index}: {len(missing)} code points missing, e.g. "
                            f"{[hex(c) for c in sorted(missing)[:8]]}")
        extra = covered - fc_covered - {0}
        mapped = extra - unmapped(font, extra) if extra else set()
        if mapped:
            failures.append(f"{index}: {len(mapped)} extra code points map to glyphs, e.g. "
                            f"{[hex(c) for c in sorted(mapped)[:8]]}")
        print(f"{path} #{index}: {len(covered)} covered, {len(fc_covered)} by fc-query, "
              f"{len(extra)} extra without glyphs")
    for f in failures:
        print("FAIL", path, f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
