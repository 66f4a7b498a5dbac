#!/usr/bin/python3
"""Independent answers about radicals, read straight from Debian's unicode-data and from
fontconfig's own reading of a font, for the lookup model's tests.

  unihan_radicals.py strokes UNICODE_DIR
      one line per radical of CJKRadicals.txt: "<ideograph hex> <kTotalStrokes>"
  unihan_radicals.py coverage UNICODE_DIR RADICAL FONT_FILE FACE_INDEX
      "<total> <supported>": the characters up to U+2FFFF whose first kRSUnicode value
      names RADICAL (a radical number such as "30"), and how many of them the face's
      character set holds, as fc-query reports it
"""
import bz2
import os
import subprocess
import sys


def unihan_field(unicode_dir, field):
    out = {}
    with bz2.open(os.path.join(unicode_dir, 'Unihan_IRGSources.txt.bz2'), 'rt',
                  encoding='utf-8') as f:
        for line in f:
            parts = line.rstrip('\n').split('\t')
            if len(parts) == 3 and parts[1] == field:
                out[int(parts[0][2:], 16)] = parts[2].split()[0]
    return out


def strokes(unicode_dir):
    total = unihan_field(unicode_dir, 'kTotalStrokes')
    with open(os.path.join(unicode_dir, 'CJKRadicals.txt'), encoding='utf-8') as f:
        for line in f:
            fields = [x.strip() for x in line.split('#', 1)[0].split(';')]
            if len(fields) >= 3 and fields[2]:
                cp = int(fields[2], 16)
                print('%X %s' % (cp, total.get(cp, '0')))


def charset(font_file, index):
    text = subprocess.run(['fc-query', '-i', str(index), '-f', '%{charset}', font_file],
                          check=True, capture_output=True, text=True).stdout
    covered = set()
    for run in text.split():
        first, _, last = run.partition('-')
        covered.update(range(int(first, 16), int(last or first, 16) + 1))
    return covered


def coverage(unicode_dir, radical, font_file, index):
    members = [cp for cp, value in unihan_field(unicode_dir, 'kRSUnicode').items()
               if cp <= 0x2FFFF and value.split('.')[0] == radical]
    covered = charset(font_file, index)
    print(len(members), sum(1 for cp in members if cp in covered))


if __name__ == '__main__':
    if sys.argv[1] == 'strokes':
        strokes(sys.argv[2])
    else:
        coverage(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
