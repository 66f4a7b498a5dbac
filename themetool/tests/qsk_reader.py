#!/usr/bin/python3
"""An independent reader of packed theme files (.qsk) for the tests.

Layout: a header of 11 slots, then the packed files' contents back to back. Current
format: slots of 516 bytes, magic 0x14081994, texts UTF-16LE in 512 bytes. Old format:
slots of 260 bytes, magic 0x14071994, texts code page 936 in 256 bytes. Slot 0 holds the
magic and the theme name; slot k + 1 the name of file k and its size (unsigned 32-bit
little-endian) after the text. Texts hold at most 255 units, the rest zero; slots of
absent files are all zero.

    qsk_reader.py check QSK EXPECTED
        EXPECTED (UTF-8): line 1 "current" or "old"; line 2 the theme name; then one line
        "name<TAB>source" per packed file, in order, source being the file whose bytes
        must have been packed. Exits 0 when the pack matches byte for byte.
"""
import struct
import sys

FORMATS = {
    'current': (0x14081994, 516, 'utf-16-le', 2),
    'old': (0x14071994, 260, 'gbk', 1),
}


def encode_text(text, encoding, unit):
    """The text field as it must be: cut to 255 units, zero-padded to the field."""
    data = text.encode(encoding, errors='replace')[:255 * unit]
    return data


def read_expected(path):
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    while lines and lines[-1] == '':
        lines.pop()
    files = [tuple(line.split('\t')) for line in lines[2:]]
    return lines[0], lines[1], files


def verify(qsk_path, kind, name, files):
    """The differences between the pack and what it must hold, as a list of texts."""
    magic, slot, encoding, unit = FORMATS[kind]
    text_size = slot - 4
    header_size = 11 * slot
    data = open(qsk_path, 'rb').read()
    if len(data) < header_size:
        return ['file of %d bytes is shorter than the %d-byte header' % (len(data), header_size)]
    problems = []
    (got_magic,) = struct.unpack_from('<I', data, 0)
    if got_magic != magic:
        problems.append('magic 0x%08X, expected 0x%08X' % (got_magic, magic))

    want_name = encode_text(name, encoding, unit).ljust(text_size, b'\0')
    if data[4:slot] != want_name:
        problems.append('theme name field %r, expected %r' % (data[4:slot].rstrip(b'\0'),
                                                              want_name.rstrip(b'\0')))

    contents = b''
    for k in range(10):
        base = slot * (k + 1)
        field = data[base:base + text_size]
        (size,) = struct.unpack_from('<I', data, base + text_size)
        if k >= len(files):
            if data[base:base + slot] != b'\0' * slot:
                problems.append('slot of absent file %d is not all zero' % k)
            continue
        file_name, source = files[k]
        want = encode_text(file_name, encoding, unit).ljust(text_size, b'\0')
        if field != want:
            problems.append('file %d name %r, expected %r' % (k, field.rstrip(b'\0'),
                                                              want.rstrip(b'\0')))
        body = open(source, 'rb').read()
        if size != len(body):
            problems.append('file %d size %d, expected %d' % (k, size, len(body)))
        contents += body
    if data[header_size:] != contents:
        problems.append('contents: %d bytes after the header, expected %d in order' %
                        (len(data) - header_size, len(contents)))
    return problems


def check(qsk_path, expected_path):
    kind, name, files = read_expected(expected_path)
    problems = verify(qsk_path, kind, name, files)
    if problems:
        sys.exit('\n'.join(problems))
    print('ok: %s format, %d files' % (kind, len(files)))


if __name__ == '__main__':
    if len(sys.argv) != 4 or sys.argv[1] != 'check':
        sys.exit(__doc__)
    check(sys.argv[2], sys.argv[3])
