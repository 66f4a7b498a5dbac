#!/usr/bin/python3
"""Simplified/traditional data from Debian's Unihan (Unihan_Variants, Unihan_OtherMappings).

  --dat FILE    writes hzjf.dat: (simplified, traditional) pairs of signed 32-bit
                little-endian code points, in code point order.
  --lists FILE  writes the C++ source of the four built-in lists of the variant table.

A pair (s, t) comes from every kTraditionalVariant value t != s of a character s and every
kSimplifiedVariant value s != t of a character t. Pairs with a code point above U+2FFFF
(outside the character tables) are dropped. The lists:
  both forms        characters whose own variant field names themselves beside another
                    character (used unchanged in both scripts, e.g. U+4E07);
  simplified forms  the simplified side of the pairs, without the both-forms characters;
  traditional forms the traditional side of the pairs, without the both-forms characters;
  Big5 characters   every character with a kBigFive mapping.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import unihan  # noqa: E402
from generated_file import write_atomically  # noqa: E402

MAX_CODE_POINT = unihan.MAX_CODE_POINT


def derive(unicode_dir):
    pairs, both = set(), set()
    variants = os.path.join(unicode_dir, 'Unihan_Variants.txt.bz2')
    for cp, field, value in unihan.entries(variants, ('kTraditionalVariant', 'kSimplifiedVariant')):
        targets = unihan.variant_code_points(value)
        others = [v for v in targets if v != cp]
        if cp in targets and others and cp <= MAX_CODE_POINT:
            both.add(cp)
        for v in others:
            pair = (cp, v) if field == 'kTraditionalVariant' else (v, cp)
            if max(pair) <= MAX_CODE_POINT:
                pairs.add(pair)
    mappings = os.path.join(unicode_dir, 'Unihan_OtherMappings.txt.bz2')
    big5 = {cp for cp, _, _ in unihan.entries(mappings, ('kBigFive',), MAX_CODE_POINT)}
    simplified = {s for s, _ in pairs} - both
    traditional = {t for _, t in pairs} - both
    return sorted(pairs), sorted(simplified), sorted(traditional), sorted(both), sorted(big5)


def cpp_array(name, values):
    lines = ['const uint32_t %s[] = {' % name]
    for i in range(0, len(values), 10):
        lines.append('    ' + ' '.join('0x%05X,' % v for v in values[i:i + 10]))
    lines.append('};')
    return '\n'.join(lines)


def lists_source(simplified, traditional, both, big5):
    arrays = [('kSimplified', simplified), ('kTraditional', traditional), ('kBoth', both),
              ('kBig5', big5)]
    out = ['// Generated at build time by tools/hzjf_gen/hzjf_gen.py from Unihan. Do not edit.',
           '#include "chardata/uHZ_JF.h"', '', 'namespace chardata {', 'namespace {']
    out += [cpp_array(n, v) for n, v in arrays]
    out += ['}  // namespace', '']
    for fn, (n, _) in zip(('BuiltInSimplifiedForms', 'BuiltInTraditionalForms', 'BuiltInBothForms',
                           'BuiltInBig5Characters'), arrays):
        out.append('std::span<const uint32_t> %s() { return %s; }' % (fn, n))
    out += ['', '}  // namespace chardata', '']
    return '\n'.join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--unicode-dir', default='/usr/share/unicode')
    parser.add_argument('--dat')
    parser.add_argument('--lists')
    args = parser.parse_args()
    pairs, simplified, traditional, both, big5 = derive(args.unicode_dir)
    if args.dat:
        data = b''.join(struct.pack('<ii', s, t) for s, t in pairs)
        if not 0x4000 <= len(data) <= 0x10000:
            sys.exit('hzjf.dat would be %d bytes, outside the loader\'s window' % len(data))
        write_atomically(args.dat, data)
    if args.lists:
        write_atomically(args.lists, lists_source(simplified, traditional, both, big5).encode())
    return 0


if __name__ == '__main__':
    sys.exit(main())
