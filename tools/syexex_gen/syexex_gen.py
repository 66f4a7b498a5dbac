#!/usr/bin/python3
"""Builds the built-in polyphone-exception text (chardata/uSyExExConst_text.inc).

    tools/syexex_gen/syexex_gen.py --words modern.json \
        --unihan /usr/share/unicode/Unihan_Readings.txt.bz2 \
        --out chardata/uSyExExConst_text.inc

Word data: json/modern.json of the npm package @pinyin-pro/data 1.3.1 (ISC licence), a map
from a word to its pinyin (one tone-marked syllable per character) and its frequency. Install
it with `npm install --no-save --ignore-scripts @pinyin-pro/data@1.3.1` in a scratch folder.
The readings of each character come from Unihan (kMandarin, kTGHZ2013, kXHC1983,
kHanyuPinyin, first seven syllables), as hzpy_gen reads them.

The text lists the most used polyphones of code page 936 (GB 2312): for each of a
character's readings that the words use, a group line and the most frequent words with that
reading. The reading most words use gets a plain group line; a reading with at least 1% of
the character's uses is marked "A" (it applies in the listed words), rarer ones "X". A word
that is the only one of its reading and begins (ends) with the character is written with
"^" ("$"). The output is C++ string literals, lines separated by CR LF, the last one
without a line break.
"""
import argparse
import collections
import json
import os
import sys
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import unihan  # noqa: E402

MARKS = {"\u0304": 1, "\u0301": 2, "\u030c": 3, "\u0300": 4}
CHARACTERS = 613
WORDS_PER_GROUP = 10


def toneless(syllable):
    """The toneless spelling (ü as v, lüe as lue) or None for anything that is not pinyin."""
    base = ""
    for ch in unicodedata.normalize("NFD", syllable.lower()):
        if ch in MARKS:
            continue
        if ch == "\u0308":
            if not base.endswith("u"):
                return None
            base = base[:-1] + "v"
        elif "a" <= ch <= "z":
            base += ch
        else:
            return None
    if base in ("lve", "nve"):
        base = base[0] + "ue"
    return base or None


def unihan_syllables(path):
    out = {}
    for cp, values in unihan.readings(path).items():
        seen = []
        for field in unihan.READING_FIELDS:
            for syl in unihan.syllables(values.get(field, "")):
                base = toneless(syl)
                if base and base not in seen:
                    seen.append(base)
        out[cp] = seen[:7]
    return out


def in_gb2312(ch):
    try:
        ch.encode("gb2312")
        return True
    except UnicodeEncodeError:
        return False


def main():
    ap = argparse.ArgumentParser(usage="%(prog)s --words WORDS --unihan UNIHAN --out OUT")
    ap.add_argument("--words", help="the word list, JSON (required)")
    ap.add_argument("--unihan", help="Unihan_Readings.txt (required)")
    ap.add_argument("--out", help="the file written (required)")
    args = ap.parse_args()
    # Checked here rather than by argparse, which would name them before an unknown option.
    missing = [o for o in ("--words", "--unihan", "--out") if getattr(args, o[2:]) is None]
    if missing:
        ap.error(", ".join(missing) + (" is" if len(missing) == 1 else " are") + " missing")

    readings = unihan_syllables(args.unihan)
    words = json.load(open(args.words, encoding="utf-8"))
    uses = collections.defaultdict(lambda: collections.defaultdict(dict))
    for word, (pinyin, freq) in words.items():
        syllables = pinyin.split()
        if len(syllables) != len(word) or len(word) < 2:
            continue
        for ch, syl in zip(word, syllables):
            base = toneless(syl)
            if base and base in readings.get(ord(ch), []):
                uses[ch][base][word] = freq

    candidates = []
    for ch, per_reading in uses.items():
        if len(per_reading) < 2 or not in_gb2312(ch) or len(readings.get(ord(ch), [])) < 2:
            continue
        totals = {r: sum(ws.values()) for r, ws in per_reading.items()}
        minor = sorted(totals.values())[-2]
        candidates.append((minor, ch, totals))
    candidates.sort(key=lambda c: -c[0])
    chosen = sorted(candidates[:CHARACTERS], key=lambda c: c[1])

    lines = []
    for _, ch, totals in chosen:
        whole = sum(totals.values())
        ranked = sorted(totals, key=lambda r: -totals[r])
        for reading in sorted(totals):
            if reading == ranked[0]:
                lines.append(f"{ch}\t{reading}")
            elif totals[reading] >= whole / 100:
                lines.append(f"{ch}\t{reading}\tA")
            else:
                lines.append(f"{ch}\t{reading}\tX")
            ranked_words = [(f, w) for w, f in uses[ch][reading].items()]
            top = sorted(ranked_words, key=lambda fw: (-fw[0], fw[1]))[:WORDS_PER_GROUP]
            for _, word in sorted(top, key=lambda fw: fw[1]):
                if len(top) == 1 and reading != ranked[0] and word.startswith(ch):
                    word = "^" + word
                elif len(top) == 1 and reading != ranked[0] and word.endswith(ch):
                    word = word + "$"
                lines.append(f"{ch}\t{reading}\t{word}")

    with open(args.out, "w", encoding="utf-8") as out:
        out.write("// Generated by tools/syexex_gen/syexex_gen.py from @pinyin-pro/data 1.3.1\n")
        out.write("// (ISC licence) and the Unihan readings. Do not edit by hand.\n")
        out.write("// clang-format off\n")
        for i, line in enumerate(lines):
            end = "\\r\\n" if i + 1 < len(lines) else ""
            text = line.replace("\t", "\\t")
            out.write(f'"{text}{end}"\n')
    groups = sum(1 for l in lines if l.count("\t") == 1 or l.endswith(("\tA", "\tX")))
    print(f"syexex_gen: {len(lines)} lines, {len(chosen)} characters, {groups} groups")


if __name__ == "__main__":
    main()
