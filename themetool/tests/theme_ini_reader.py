#!/usr/bin/python3
"""An independent reader of theme.ini for the tests: decodes the file by its byte-order
mark (UTF-16LE with FF FE, else code page 936), parses it with configparser and compares
it with an expectation file.

    theme_ini_reader.py check THEME_INI ENCODING EXPECTED
        ENCODING is utf-16 or cp936. EXPECTED holds UTF-8 lines "section<TAB>key<TAB>value"
        in file order; every section and key of the file must appear, in that order.
    theme_ini_reader.py write THEME_INI ENCODING SOURCE
        Writes SOURCE's lines ("section<TAB>key<TAB>value") as an INI file.
"""
import configparser
import sys


def read_lines(path):
    with open(path, encoding='utf-8') as f:
        return [line.rstrip('\n').split('\t') for line in f if line.strip()]


def check(path, encoding, expected_path):
    data = open(path, 'rb').read()
    if encoding == 'utf-16':
        if not data.startswith(b'\xff\xfe'):
            sys.exit('no UTF-16LE byte-order mark')
        text = data[2:].decode('utf-16-le')
    else:
        if data.startswith(b'\xff\xfe') or data.startswith(b'\xef\xbb\xbf'):
            sys.exit('unexpected byte-order mark')
        text = data.decode('gbk')
    parser = configparser.ConfigParser(interpolation=None, delimiters=('=',),
                                       comment_prefixes=(';',), strict=False)
    parser.optionxform = str
    parser.read_string(text)
    actual = [[s, k, v] for s in parser.sections() for k, v in parser.items(s)]
    expected = read_lines(expected_path)
    expected = [e + [''] * (3 - len(e)) for e in expected]
    if actual != expected:
        for a, e in zip(actual + [None] * len(expected), expected + [None] * len(actual)):
            if a != e:
                sys.exit('first difference: file has %r, expected %r' % (a, e))
    print('ok', len(actual), 'keys')


def write(path, encoding, source_path):
    lines, current = [], None
    for section, key, value in (l + [''] * (3 - len(l)) for l in read_lines(source_path)):
        if section != current:
            lines.append('[%s]' % section)
            current = section
        lines.append('%s=%s' % (key, value))
    text = '\r\n'.join(lines) + '\r\n'
    data = b'\xff\xfe' + text.encode('utf-16-le') if encoding == 'utf-16' else text.encode('gbk')
    open(path, 'wb').write(data)


if __name__ == '__main__':
    {'check': check, 'write': write}[sys.argv[1]](*sys.argv[2:5])
