#!/usr/bin/python3
"""Counts, straight from Unihan, the characters filed under one radical by remaining
strokes: a character belongs to the radical of the first value of its kRSUnicode field,
code points above U+2FFFF are left out, and remaining strokes below 0 count as 0 and
above 35 as 35. Prints "<group> <count>" lines for the non-empty groups."""
import collections
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
import unihan  # noqa: E402


def main(unihan_file, radical):
    counts = collections.Counter()
    for value in unihan.first_values(unihan_file, ('kRSUnicode',))['kRSUnicode'].values():
        rad, strokes = value.split('.')
        if rad == radical:
            counts[min(max(int(strokes), 0), 35)] += 1
    for group in sorted(counts):
        print(group, counts[group])


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
