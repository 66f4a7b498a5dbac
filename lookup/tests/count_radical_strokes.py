#!/usr/bin/python3
"""Counts, straight from Unihan, the characters filed under one radical by remaining
strokes: a character belongs to the radical of the first value of its kRSUnicode field,
code points above U+2FFFF are left out, and remaining strokes below 0 count as 0 and
above 35 as 35. Prints "<group> <count>" lines for the non-empty groups."""
import bz2
import collections
import sys


def main(unihan_file, radical):
    counts = collections.Counter()
    with bz2.open(unihan_file, 'rt', encoding='utf-8') as f:
        for line in f:
            fields = line.split('\t')
            if len(fields) != 3 or fields[1] != 'kRSUnicode':
                continue
            if int(fields[0][2:], 16) > 0x2FFFF:
                continue
            rad, strokes = fields[2].split()[0].split('.')
            if rad == radical:
                counts[min(max(int(strokes), 0), 35)] += 1
    for group in sorted(counts):
        print(group, counts[group])


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
