#!/usr/bin/python3
"""Tests of tools/unihan.py on small files in each form Debian ships or a user may give."""
import bz2
import os
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import unihan  # noqa: E402

READINGS = (
    "# Unihan_Readings.txt\n"
    "\n"
    "U+4E50\tkMandarin\tlè yuè\n"
    "U+4E50\tkHanyuPinyin\t10011.060:lè,yuè,yào 10012.020:lào\n"
    "U+4E50\tkDefinition\tmusic; happy\n"
    "U+20000\tkMandarin\thē\r\n"
    "U+30000\tkMandarin\tbiáng\n"
    "U+4E01\tkXHC1983\t0001.010:dīng 0001.020:zhēng\n"
)
IRG = (
    "U+4E00\tkRSUnicode\t1.0\n"
    "U+4E00\tkTotalStrokes\t1\n"
    "U+9F8D\tkTotalStrokes\t16 17\n"
    "U+2A6D6\tkTotalStrokes\t31\n"
    "U+30000\tkTotalStrokes\t53\n"
    "U+4E00\tkIRG_GSource\tG0-523B\n"
)


class UnihanReader(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        if name.endswith(".bz2"):
            with bz2.open(path, "wt", encoding="utf-8") as f:
                f.write(text)
        elif name.endswith(".zip"):
            with zipfile.ZipFile(path, "w") as z:
                z.writestr("Unihan_Readings.txt", text.encode("utf-8"))
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return path

    def test_every_form_reads_the_same_entries(self):
        want = [(0x4E50, "kMandarin", "lè yuè"), (0x20000, "kMandarin", "hē"),
                (0x30000, "kMandarin", "biáng")]
        for name in ("Unihan_Readings.txt", "Unihan_Readings.txt.bz2", "Unihan.zip"):
            with self.subTest(name=name):
                path = self.write(name, READINGS)
                self.assertEqual(list(unihan.entries(path, ("kMandarin",))), want)
                self.assertEqual(list(unihan.entries(path, ("kMandarin",), 0x2FFFF)), want[:2])

    def test_first_values_stop_at_plane_two_unless_told(self):
        path = self.write("Unihan_IRGSources.txt.bz2", IRG)
        first = unihan.first_values(path, ("kTotalStrokes", "kRSUnicode", "kCangjie"))
        self.assertEqual(first["kTotalStrokes"], {0x4E00: "1", 0x9F8D: "16", 0x2A6D6: "31"})
        self.assertEqual(first["kRSUnicode"], {0x4E00: "1.0"})
        self.assertEqual(first["kCangjie"], {})
        every = unihan.first_values(path, ("kTotalStrokes",), max_code_point=None)
        self.assertEqual(every["kTotalStrokes"][0x30000], "53")

    def test_readings_and_their_syllables(self):
        readings = unihan.readings(self.write("Unihan_Readings.txt", READINGS))
        self.assertEqual(sorted(readings), [0x4E01, 0x4E50, 0x20000, 0x30000])
        self.assertNotIn("kDefinition", readings[0x4E50])
        self.assertEqual(unihan.syllables(readings[0x4E50]["kHanyuPinyin"]),
                         ["lè", "yuè", "yào", "lào"])
        self.assertEqual(unihan.syllables(readings[0x4E01]["kXHC1983"]), ["dīng", "zhēng"])
        self.assertEqual(unihan.syllables(""), [])
        self.assertEqual(unihan.syllables("1.2:a,,b"), ["a", "b"])

    def test_variant_code_points(self):
        cases = [
            ("U+842C", [0x842C]),
            ("U+842C<kMatthews U+4E07<kMeyerWempe", [0x842C, 0x4E07]),
            ("U+20000", [0x20000]),
            ("", []),
        ]
        for value, want in cases:
            with self.subTest(value=value):
                self.assertEqual(unihan.variant_code_points(value), want)

    def test_radicals_in_file_order(self):
        path = self.write("CJKRadicals.txt",
                          "# CJKRadicals\n\n1; 2F00; 4E00\n90'; 2EA6; 4E2C # simplified\n"
                          "214; 2FD5; 9FA0\n")
        self.assertEqual(unihan.radicals(path), [("1", 0x4E00), ("90'", 0x4E2C), ("214", 0x9FA0)])

    def test_debian_files_when_installed(self):
        path = "/usr/share/unicode/Unihan_Readings.txt.bz2"
        if not os.path.exists(path):
            self.skipTest("unicode-data is not installed")
        readings = unihan.readings(path)
        self.assertIn("lè", unihan.syllables(readings[0x4E50]["kMandarin"]))
        self.assertGreater(len(readings), 40000)


if __name__ == "__main__":
    unittest.main()
