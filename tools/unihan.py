"""Reading Debian's Unihan files (package unicode-data), shared by the data generators and by
the scripts that check the generated data against Unihan.

An entry line is "U+XXXX<TAB>field<TAB>value"; comment and blank lines are skipped. A file may
be plain text, bzip2-compressed (".bz2", as Debian ships the Unihan files) or a member of
Unihan.zip (".zip"). CJKRadicals.txt, which lists the radicals, is read by `radicals`.
"""
import bz2
import io
import zipfile

# The character tables stop at the end of plane 2.
MAX_CODE_POINT = 0x2FFFF

# The fields that give a character's Mandarin readings, in the order they are taken.
READING_FIELDS = ("kMandarin", "kTGHZ2013", "kXHC1983", "kHanyuPinyin")


def open_lines(path, member="Unihan_Readings.txt"):
    """The text lines of a Unihan file; `member` names the file inside a zip archive."""
    if path.endswith(".bz2"):
        return bz2.open(path, "rt", encoding="utf-8")
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            return io.StringIO(archive.read(member).decode("utf-8"))
    return open(path, encoding="utf-8")


def entries(path, fields, max_code_point=None, member="Unihan_Readings.txt"):
    """Yields (code point, field, value) for every entry of `path` whose field is one of
    `fields`, leaving out code points above `max_code_point` when one is given."""
    with open_lines(path, member) as lines:
        for line in lines:
            if not line.startswith("U+"):
                continue
            parts = line.rstrip("\r\n").split("\t")
            if len(parts) != 3 or parts[1] not in fields:
                continue
            cp = int(parts[0][2:], 16)
            if max_code_point is None or cp <= max_code_point:
                yield cp, parts[1], parts[2]


def first_values(path, fields, max_code_point=MAX_CODE_POINT):
    """{field: {code point: the first of its space-separated values}} for every field of
    `fields` (an empty map for a field the file does not hold)."""
    out = {field: {} for field in fields}
    for cp, field, value in entries(path, fields, max_code_point):
        out[field][cp] = value.split()[0]
    return out


def readings(path):
    """{code point: {field: value}} of the reading fields (READING_FIELDS) of
    Unihan_Readings.txt, plain, .bz2 or Unihan.zip."""
    out = {}
    for cp, field, value in entries(path, READING_FIELDS):
        out.setdefault(cp, {})[field] = value
    return out


def syllables(value):
    """The tone-marked syllables of a reading field's value, in the order it lists them:
    locations such as "10602.010:" are dropped and comma-separated lists are split."""
    out = []
    for part in value.split():
        out += [s for s in part.split(":", 1)[-1].split(",") if s]
    return out


def variant_code_points(value):
    """The code points a variant field names ("U+842C<kMatthews U+4E07" gives both)."""
    return [int(v[2:].split("<")[0], 16) for v in value.split() if v.startswith("U+")]


def radicals(path):
    """[(radical number such as "90'" for a simplified form, ideograph code point)] of
    CJKRadicals.txt, in file order."""
    out = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            fields = [f.strip() for f in line.split("#", 1)[0].split(";")]
            if len(fields) >= 3 and fields[2]:
                out.append((fields[0], int(fields[2], 16)))
    return out
