#!/usr/bin/python3
"""Writes the seed corpus of the font reader fuzz target: small subsets of Debian's fonts
(a TrueType font, a TrueType collection, a CFF OpenType font with format-4 and format-12
cmap subtables), the hand-made test fonts, and one of them cut short. Run again when the
seeds should change.

usage: make_seeds.py CORPUS_DIR
"""
import argparse
import importlib.util
import os
import sys
import tempfile

import logging

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

HERE = os.path.dirname(os.path.abspath(__file__))


def subsetted(font, unicodes):
    options = subset.Options()
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.name_legacy = True
    options.notdef_outline = True
    options.hinting = False
    options.layout_features = []
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "BASE", "VORG", "DSIG", "kern"]
    sub = subset.Subsetter(options)
    sub.populate(unicodes=unicodes)
    sub.subset(font)
    return font


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0], usage="%(prog)s CORPUS_DIR",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    # Optional to argparse, so that an unknown option is named before a missing argument.
    parser.add_argument("out", metavar="CORPUS_DIR", nargs="?", help="the corpus folder written")
    out = parser.parse_args().out
    if out is None:
        parser.error("CORPUS_DIR is missing")
    logging.disable(logging.WARNING)
    os.makedirs(out, exist_ok=True)
    latin = list(range(0x20, 0x7F)) + [0xE9, 0x416]
    subsetted(TTFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), latin).save(
        os.path.join(out, "dejavu_sans_subset.ttf"))

    han = [0x4E00, 0x4E01, 0x4E2D, 0x6587, 0x5B57, 0x3042]
    wqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
    coll = TTCollection()
    coll.fonts = [subsetted(TTFont(wqy, fontNumber=i), latin[:10] + han) for i in range(2)]
    coll.save(os.path.join(out, "wqy_microhei_subset.ttc"))

    noto = TTFont("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", fontNumber=2)
    subsetted(noto, latin[:10] + han + [0x20B9F, 0x2A6B2]).save(
        os.path.join(out, "noto_sans_cjk_sc_subset.otf"))

    found = importlib.util.spec_from_file_location(
        "fixtures", os.path.join(HERE, "..", "tests", "fonts", "make_font_fixtures.py"))
    fixtures = importlib.util.module_from_spec(found)
    found.loader.exec_module(fixtures)
    with tempfile.TemporaryDirectory() as tmp:
        fixtures.reader_fixtures(tmp)
        for name in ("names.ttf", "first_unnamed.ttc"):
            with open(os.path.join(tmp, name), "rb") as src, \
                    open(os.path.join(out, "fixture_" + name), "wb") as dst:
                dst.write(src.read())
        # A font cut short: its table directory promises tables past the end of the file.
        with open(os.path.join(tmp, "names.ttf"), "rb") as src, \
                open(os.path.join(out, "fixture_names_cut.ttf"), "wb") as dst:
            whole = src.read()
            dst.write(whole[:len(whole) // 2])


if __name__ == "__main__":
    main()
