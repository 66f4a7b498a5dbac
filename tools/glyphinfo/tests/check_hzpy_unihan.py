#!/usr/bin/python3
"""Checks the generated hzpy.dat and glyphinfo against Unihan, independently of the C++ code.

    check_hzpy_unihan.py GLYPHINFO DATA_DIR UNIHAN_READINGS UNICODE_DIR

Reads the file's header, stamp and checksum, decodes its records and syllables, computes
from Unihan what every character's readings must be (syllables of kMandarin, kTGHZ2013,
kXHC1983 and kHanyuPinyin in that order, tones merged per syllable, syllables outside the
file's syllable table left out, at most seven, stored in syllable order), compares the
whole file with that, and compares glyphinfo's output for a table of characters, whose
radical, remaining strokes and stroke count come from the first values of kRSUnicode and
kTotalStrokes (Unihan_IRGSources.txt.bz2 in UNICODE_DIR) and the radical's ideograph from
CJKRadicals.txt.
"""
import datetime
import os
import struct
import subprocess
import sys
import tempfile
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
import unihan  # noqa: E402

INITIALS = ["", "b", "c", "ch", "d", "f", "g", "h", "j", "k", "l", "m", "n", "p", "q", "r",
            "s", "sh", "t", "w", "x", "y", "z", "zh"]
FINALS = ["", "a", "ai", "an", "ang", "ao", "e", "ei", "en", "eng", "er", "i", "ia", "ian",
          "iang", "iao", "ie", "in", "ing", "iong", "iu", "o", "ong", "ou", "u", "ua", "uai",
          "uan", "uang", "ue", "ui", "un", "uo", "v"]
MARKS = {"\u0304": 1, "\u0301": 2, "\u030c": 3, "\u0300": 4}
CHARACTERS = "一乐行和长重还为都得地着好便朝差数发干觉了传调么丁不〇𠀀𪚥说爨a"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def checksum(data):
    a = sum(data)
    while a >= 0x10000:
        a = (a & 0xFFFF) + (a >> 16)
    b = sum(struct.unpack_from("<%dH" % (len(data) // 2), data))
    if len(data) % 2:
        b += data[-1]
    while b >= 0x10000:
        b = (b & 0xFFFF) + (b >> 16)
    return (b << 16) + a


def stamp_is_valid(stamp):
    year, month, day, weekday = (stamp // 1000000 % 10000, stamp // 10000 % 100,
                                 stamp // 100 % 100, stamp % 100)
    try:
        date = datetime.date(year, month, day)
    except ValueError:
        return False
    return date.isoweekday() == weekday


def split_syllable(syllable):
    """(toneless, tone) or None for something that is not plain pinyin."""
    base, tone = "", 5
    for ch in unicodedata.normalize("NFD", syllable):
        if ch in MARKS:
            tone = MARKS[ch]
        elif ch == "\u0308" and base.endswith("u"):
            base = base[:-1] + "v"
        elif "a" <= ch <= "z":
            base += ch
        else:
            return None
    if base in ("lve", "nve"):
        base = base[0] + "ue"
    return base, tone


def split_spelling(text):
    if text[0] in "aeo":
        return 0, FINALS.index(text) if text in FINALS else None
    n = 2 if text[0] in "csz" and text[1:2] == "h" else 1
    if text[:n] not in INITIALS or text[n:] not in FINALS:
        return None
    return INITIALS.index(text[:n]), FINALS.index(text[n:])


def expected_readings(fields, syllables):
    """Per code point: [(initial, final, tone mask)] in the order the file keeps them."""
    out = {}
    for cp, values in fields.items():
        if cp >= 0x30000:
            continue
        order, masks = [], {}
        for field in unihan.READING_FIELDS:
            for syl in unihan.syllables(values.get(field, "")):
                parsed = split_syllable(syl)
                if not parsed or parsed[0] not in syllables:
                    continue
                if parsed[0] not in masks:
                    if len(order) == 7:
                        continue
                    order.append(parsed[0])
                    masks[parsed[0]] = 0
                masks[parsed[0]] |= 1 << (parsed[1] - 1)
        if order:
            keyed = [split_spelling(s) + (masks[s],) for s in order]
            out[cp] = sorted(keyed, key=lambda r: r[0] * 256 + r[1])
    return out


def read_strokes(unicode_dir):
    """{code point: (radical ideograph, remaining strokes, stroke count)}, "" where unknown."""
    radicals = {key: chr(cp) for key, cp in unihan.radicals(unicode_dir + "/CJKRadicals.txt")}
    first = unihan.first_values(unicode_dir + "/Unihan_IRGSources.txt.bz2",
                                ("kRSUnicode", "kTotalStrokes"), max_code_point=None)
    rs = first["kRSUnicode"]
    total = {cp: int(value) for cp, value in first["kTotalStrokes"].items()}
    out = {}
    for cp in set(rs) | set(total):
        radical, remaining = None, ""
        if cp in rs:
            number, _, rest = rs[cp].partition(".")
            # A simplified radical missing from the list files under its full form.
            key = number if number in radicals else number.rstrip("'")
            if key in radicals:
                radical, remaining = radicals[key], str(max(0, int(rest)))
        out[cp] = (radical or "", remaining, str(total[cp]) if cp in total else "")
    return out


def text_of(readings):
    parts = []
    for ini, fin, mask in readings:
        spelling = INITIALS[ini] + FINALS[fin]
        parts += [spelling + str(t) for t in range(1, 6) if mask & (1 << (t - 1))]
    return ";".join(parts)


def main():
    glyphinfo, data_dir, unihan_path, unicode_dir = sys.argv[1:5]
    data = open(data_dir + "/hzpy.dat", "rb").read()
    check(0x60000 <= len(data) <= 0x100000, "file size %d" % len(data))
    magic, fmt, saved, stored = struct.unpack_from("<4sIII", data)
    check(magic == b"Zqv\x1a", "magic %r" % magic)
    check(stamp_is_valid(fmt) and fmt // 100 >= 20091010, "format stamp %d" % fmt)
    check(stamp_is_valid(saved), "save stamp %d" % saved)
    check(checksum(data[16:]) == stored, "checksum %08x, stored %08x" % (checksum(data[16:]), stored))

    (count,) = struct.unpack_from("<i", data, 16)
    records = [struct.unpack_from("<IHHII", data, 20 + 16 * i) for i in range(count)]
    pos = 20 + 16 * count
    nsyll, highest = struct.unpack_from("<HH", data, pos)
    pos += 4
    syllables = set()
    for i in range(nsyll):
        raw = data[pos + 40 * i: pos + 40 * i + 40]
        syllables.add(raw[2:2 + raw[1]].decode("gbk"))
    pos += 40 * nsyll
    (length,) = struct.unpack_from("<i", data, pos)
    check(0 <= length <= 0x5FFF and pos + 4 + length == len(data), "bitmap length %d" % length)
    check(nsyll == 412 and "lue" in syllables and "zhuang" in syllables, "syllables")
    check(highest == max(r[1] for r in records), "highest identifier %d" % highest)

    keys = [((w & 0x1F) * 256 + ((w >> 5) & 0x3F), cp) for cp, _, w, _, _ in records]
    check(keys == sorted(keys), "records are not in syllable, code point order")
    stored_readings = {}
    for cp, _, word, _, flags in records:
        check(flags & 0x8, "U+%04X reading not valid" % cp)
        stored_readings.setdefault(cp, []).append((word & 0x1F, (word >> 5) & 0x3F, word >> 11))

    expected = expected_readings(unihan.readings(unihan_path), syllables)
    check(len(stored_readings) == len(expected),
          "%d characters in the file, %d from Unihan" % (len(stored_readings), len(expected)))
    wrong = [cp for cp in expected if stored_readings.get(cp) != expected[cp]]
    check(not wrong, "readings differ for %s" % ", ".join("U+%04X" % cp for cp in wrong[:10]))

    run = subprocess.run([glyphinfo, data_dir, CHARACTERS], capture_output=True, text=True)
    check(run.returncode == 0, "glyphinfo exited %d: %s" % (run.returncode, run.stderr.strip()))
    out = run.stdout.splitlines()
    check(len(out) == len(CHARACTERS), "glyphinfo printed %d lines" % len(out))
    strokes = read_strokes(unicode_dir)
    check(all(strokes.get(ord(c), ("",) * 3)[0] for c in "一说爨"), "no radicals read from Unihan")
    for ch, line in zip(CHARACTERS, out):
        want = "\t".join((ch, "U+%04X" % ord(ch), text_of(expected.get(ord(ch), [])))
                         + strokes.get(ord(ch), ("", "", "")))
        check(line == want, "glyphinfo: %r, Unihan: %r" % (line, want))

    # Usage errors: no characters, a folder without hzpy.dat, bytes that are not UTF-8.
    for args, status in (([], 2), (["/nonexistent", "乐"], 1), ([data_dir, b"\xff"], 2)):
        rc = subprocess.run([glyphinfo] + args, capture_output=True).returncode
        check(rc == status, "glyphinfo %r exited %d, not %d" % (args, rc, status))

    # Without the stroke and radical files their columns stay empty; a radical file that
    # is present but cut short is an error.
    with tempfile.TemporaryDirectory() as folder:
        os.symlink(data_dir + "/hzpy.dat", folder + "/hzpy.dat")
        run = subprocess.run([glyphinfo, folder, "乐"], capture_output=True, text=True)
        want = "乐\tU+4E50\t%s\t\t\t\n" % text_of(expected[0x4E50])
        check(run.returncode == 0 and run.stdout == want,
              "glyphinfo without hzbh.dat and hzbs.dat: %r, want %r" % (run.stdout, want))
        with open(data_dir + "/hzbs.dat", "rb") as full, open(folder + "/hzbs.dat", "wb") as cut:
            cut.write(full.read(1000))
        rc = subprocess.run([glyphinfo, folder, "乐"], capture_output=True).returncode
        check(rc == 1, "glyphinfo with a truncated hzbs.dat exited %d, not 1" % rc)

    for f in failures:
        print("FAIL:", f)
    print("checked %d records of %d characters; %d failures" % (count, len(expected), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
