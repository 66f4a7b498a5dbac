#!/usr/bin/python3
"""Writes one small TrueType font per family name into OUTDIR, so that a private
fontconfig set-up can offer exactly the families a test needs.

usage: make_test_fonts.py OUTDIR FAMILY...
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def square():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 700))
    pen.lineTo((600, 700))
    pen.lineTo((600, 0))
    pen.closePath()
    return pen.glyph()


def build(path, family):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "a"])
    fb.setupCharacterMap({0x61: "a"})
    fb.setupGlyf({".notdef": square(), "a": square()})
    fb.setupHorizontalMetrics({".notdef": (700, 100), "a": (700, 100)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"}, mac=False)
    fb.setupOS2()
    fb.setupPost()
    fb.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for i, family in enumerate(sys.argv[2:]):
        build(os.path.join(out, "family%d.ttf" % i), family)


if __name__ == "__main__":
    main()
