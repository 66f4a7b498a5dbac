#!/usr/bin/python3
"""Independent reading of Unihan for chosen code points. For each hex code point given,
prints one line:  <cp> <to-traditional> <to-simplified> <has-strokes> <big5>
where the two lists are comma-separated hex code points ('-' when empty): the characters
that the code point's own kTraditionalVariant/kSimplifiedVariant fields name, plus those
whose opposite field names the code point, the code point itself left out."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
import unihan  # noqa: E402


def fields(path, wanted):
    for cp, field, value in unihan.entries(path, wanted):
        yield cp, field, unihan.variant_code_points(value)


def main(unicode_dir, chosen):
    chosen = [int(c, 16) for c in chosen]
    to_trad = {c: set() for c in chosen}
    to_simp = {c: set() for c in chosen}
    for cp, field, values in fields(unicode_dir + '/Unihan_Variants.txt.bz2',
                                    ('kTraditionalVariant', 'kSimplifiedVariant')):
        for v in values:
            if v == cp or max(v, cp) > 0x2FFFF:
                continue
            simp, trad = (cp, v) if field == 'kTraditionalVariant' else (v, cp)
            if simp in to_trad:
                to_trad[simp].add(trad)
            if trad in to_simp:
                to_simp[trad].add(simp)
    strokes = {cp for cp, _, _ in fields(unicode_dir + '/Unihan_IRGSources.txt.bz2',
                                         ('kTotalStrokes',))}
    big5 = {cp for cp, _, _ in fields(unicode_dir + '/Unihan_OtherMappings.txt.bz2',
                                      ('kBigFive',))}
    for c in chosen:
        def fmt(s):
            return ','.join('%X' % v for v in sorted(s)) or '-'
        print('%X %s %s %d %d' % (c, fmt(to_trad[c]), fmt(to_simp[c]), c in strokes, c in big5))


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2:])
