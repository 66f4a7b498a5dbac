#!/usr/bin/python3
"""Writes the small fonts the font reader and coverage tests use into OUTDIR.

Each font has a glyf outline set built with fontTools and a hand-packed 'cmap' table, so
that a test can hold segments that a font compiler would never write (a whole block
mapped to the missing glyph, a reversed segment) next to the ordinary ones.

usage: make_font_fixtures.py OUTDIR
"""
import os
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection
from fontTools.ttLib.tables.DefaultTable import DefaultTable
from fontTools.ttLib.tables._n_a_m_e import NameRecord


def fmt4(segments):
    """Format-4 subtable; segments are (start, end, idDelta); the 0xFFFF end segment is added."""
    segs = list(segments) + [(0xFFFF, 0xFFFF, 1)]
    n = len(segs)
    body = struct.pack(">%dH" % n, *[e for _, e, _ in segs]) + b"\0\0"
    body += struct.pack(">%dH" % n, *[s for s, _, _ in segs])
    body += struct.pack(">%dh" % n, *[d for _, _, d in segs])
    body += struct.pack(">%dH" % n, *([0] * n))
    return struct.pack(">7H", 4, 14 + len(body), 0, 2 * n, 0, 0, 0) + body


def fmt12(groups):
    """Format-12 subtable; groups are (start, end, startGlyph)."""
    body = b"".join(struct.pack(">3I", *g) for g in groups)
    return struct.pack(">HHIII", 12, 0, 16 + len(body), 0, len(groups)) + body


def cmap_table(subtables):
    """subtables: list of (platformID, encodingID, subtable bytes), written in that order."""
    head = struct.pack(">HH", 0, len(subtables))
    offset = 4 + 8 * len(subtables)
    records, data = b"", b""
    for platform, encoding, sub in subtables:
        records += struct.pack(">HHI", platform, encoding, offset + len(data))
        data += sub
    table = DefaultTable("cmap")
    table.data = head + records + data
    return table


def ranges_cmap(ranges):
    """A (3,1) format-4 subtable for the BMP ranges and a (3,10) format-12 one when needed."""
    bmp = [(a, b, 1 - a) for a, b in ranges if b <= 0xFFFF]
    subs = [(3, 1, fmt4(bmp))]
    high = [(a, b, 1) for a, b in ranges if b > 0xFFFF]
    if high:
        subs.append((3, 10, fmt12(high)))
    return subs


def name_record(text, name_id, platform, encoding, language):
    rec = NameRecord()
    rec.nameID, rec.platformID, rec.platEncID, rec.langID = name_id, platform, encoding, language
    if isinstance(text, bytes):
        rec.string = text
    elif platform == 3:
        rec.string = text.encode("utf-16-be")
    else:
        rec.string = text.encode("latin-1")
    return rec


def build_font(names, subtables):
    """names: list of (text or raw bytes, nameID, platformID, encodingID, languageID)."""
    fb = FontBuilder(1000, isTTF=True)
    glyphs = [".notdef", "a", "b"]
    fb.setupGlyphOrder(glyphs)
    fb.setupCharacterMap({0x61: "a"})
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.lineTo((0, 500))
    pen.lineTo((500, 0))
    pen.closePath()
    box = pen.glyph()
    fb.setupGlyf({g: box for g in glyphs})
    fb.setupHorizontalMetrics({g: (500, 0) for g in glyphs})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Fixture", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    font = fb.font
    font["name"].names = [name_record(*n) for n in names]
    font["cmap"] = cmap_table(subtables)
    return font


def full_names(*names):
    """Platform-3 English full names, plus Chinese ones for texts that are not ASCII."""
    return [(n, 4, 3, 1, 1033 if n.isascii() else 2052) for n in names]


def gbk_units(text, packed):
    raw = text.encode("gbk")
    if packed:
        return raw
    return b"".join(b"\0" + bytes([c]) for c in raw)


def reader_fixtures(out):
    names = [
        ("Fixture Sans", 4, 3, 1, 1033),
        ("测试黑体", 4, 3, 1, 2052),
        ("FIXTURE SANS", 4, 3, 1, 5124),  # same name, other case
        ("Family Only", 1, 3, 1, 1033),  # not a full name
        ("Mac Name", 4, 1, 0, 0),  # Macintosh platform
        ("Nom Français", 4, 3, 1, 1036),  # language outside the list
        ("Enc Ten", 4, 3, 10, 1033),  # encoding outside the list
        (" \tPadded Name  ", 4, 3, 1, 1041),
        ("Zero\0Inside".encode("utf-16-be"), 4, 3, 1, 1042),
        ("Trailing".encode("utf-16-be") + b"\0\0\0\0", 4, 3, 1, 2057),
        (b"HanD Wen Dings", 4, 3, 1, 3076),  # single bytes in a Unicode record
        ("HanDwritten", 4, 3, 1, 5124),  # the same letters in UTF-16 are a name
        ("Star*Name", 4, 3, 0, 4100),
        ("Back\\Slash", 4, 3, 1, 4100),
        (gbk_units("宋体", packed=False), 4, 3, 3, 2052),
        (gbk_units("宋体", packed=True), 4, 3, 3, 1028),
        (gbk_units("Song黑", packed=True), 4, 3, 3, 3076),
        (gbk_units("Song黑", packed=False), 4, 3, 3, 4100),
    ]
    subtables = [
        (0, 3, fmt4([(0x3000, 0x3003, 1)])),  # Unicode platform: not read
        (3, 1, fmt4([(0x41, 0x5A, 1 - 0x41), (0x7A, 0x61, 0), (0x4E00, 0x9FA5, -0x4E00)])),
        (3, 10, fmt12([(0x20000, 0x2000F, 1), (0x1F600, 0x1F600, 2)])),
    ]
    build_font(names, subtables).save(os.path.join(out, "names.ttf"))

    unnamed = [("Mac Only", 4, 1, 0, 0), ("Seulement", 4, 3, 1, 1036)]
    build_font(unnamed, ranges_cmap([(0x100, 0x17F)])).save(os.path.join(out, "only_mac.ttf"))

    coll = TTCollection()
    coll.fonts = [
        build_font(unnamed, ranges_cmap([(0x100, 0x17F)])),
        build_font(full_names("Second Face"), ranges_cmap([(0x3400, 0x4DB5)])),
    ]
    coll.save(os.path.join(out, "first_unnamed.ttc"))


def catalogue_fixtures(out):
    """A small font folder for the coverage catalogue."""
    folder = os.path.join(out, "catalogue")
    os.makedirs(folder, exist_ok=True)
    singles = {
        "own.ttf": (["Own Face", "本体"], [(0x41, 0x5A)]),
        "plane1.ttf": (["Plane One"], [(0x61, 0x62), (0x10000, 0x1000F)]),
        "plane2.ttf": (["Plane Two"], [(0x63, 0x63), (0x20000, 0x2000F)]),
        "global1.ttf": (["Global One"], [(0x10100, 0x1010F)]),
        "global2.ttf": (["Global Two"], [(0x20100, 0x2010F)]),
        "default.otf": (["Default Face"], [(0x4E00, 0x4E0F), (0x20200, 0x2020F)]),
        "other.ttf": (["Other Face"], [(0x30, 0x39)]),
    }
    for file, (names, ranges) in singles.items():
        build_font(full_names(*names), ranges_cmap(ranges)).save(os.path.join(folder, file))
    unnamed = [("Mac Only", 4, 1, 0, 0), ("Family Only", 1, 3, 1, 1033)]
    build_font(unnamed, ranges_cmap([(0x100, 0x17F)])).save(os.path.join(folder, "unnamed.ttf"))
    coll = TTCollection()
    coll.fonts = [
        build_font(full_names("Link A"), ranges_cmap([(0x3040, 0x304F)])),
        build_font(full_names("Link B"), ranges_cmap([(0x30A0, 0x30AF)])),
    ]
    coll.save(os.path.join(folder, "link.ttc"))
    # A font file that is cut short after its first bytes.
    with open(os.path.join(folder, "own.ttf"), "rb") as f:
        head = f.read(40)
    with open(os.path.join(folder, "truncated.ttf"), "wb") as f:
        f.write(head)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    reader_fixtures(out)
    catalogue_fixtures(out)


if __name__ == "__main__":
    main()
