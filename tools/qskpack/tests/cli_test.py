#!/usr/bin/python3
"""qskpack from the command line: packs checked by the independent reader (qsk_reader.py),
read-only outputs replaced, an empty image packed with size 0, and every failure reported
with status 1 and a message while an earlier output stays: among them files that are no
theme.ini, and image keys naming a missing file or one that is no picture (a secret of the
user's, a device, a FIFO, a socket, a link to a secret), each named with its key and path.
--help prints the usage on standard output with status 0; a wrong command line gives
status 2 and names what is wrong.

usage: cli_test.py QSKPACK THEMETOOL_TESTS_DIR
"""
import os
import socket
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, sys.argv[2])
import qsk_reader  # noqa: E402

TOOL = os.path.abspath(sys.argv[1])
PNG = b'\x89PNG\r\n\x1a\n'
GIF = b'GIF89a'
USAGE = 'usage: qskpack THEME_INI OUT.qsk [--old]'

failures = 0


def expect(what, got, want):
    global failures
    if got != want:
        print('FAIL %s:\n  got  %r\n  want %r' % (what, got, want))
        failures += 1


def run(*args, cwd=None):
    p = subprocess.run([TOOL, *args], capture_output=True, text=True, cwd=cwd, timeout=60)
    return p.returncode, p.stdout, p.stderr


def write_ini(path, lines, encoding):
    if not lines or not lines[0].startswith('['):
        lines = ['[Morvik Theme]'] + lines
    text = ''.join(line + '\r\n' for line in lines)
    data = b'\xff\xfe' + text.encode('utf-16-le') if encoding == 'utf-16' else text.encode('gbk')
    with open(path, 'wb') as f:
        f.write(data)


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        theme = os.path.join(tmp, 'theme')
        os.makedirs(theme)
        ini = os.path.join(theme, 'theme.ini')
        bg, button = os.path.join(theme, 'bg.png'), os.path.join(theme, '按钮.png')
        write(bg, PNG + bytes(range(256)) * 3)
        write(button, GIF + b'button image')
        out = os.path.join(tmp, 'out.qsk')

        # Current format, the name taken whole from the ini.
        name = '工具主题' + 'x' * 120
        write_ini(ini, ['主题名称=' + name, '输入栏背景图=bg.png', '状态栏按钮图=按钮.png'], 'utf-16')
        code, stdout, stderr = run(ini, out)
        expect('current: status', (code, stderr), (0, ''))
        expect('current: summary', stdout.split(': ', 1)[-1].strip().endswith('current format'), True)
        files = [('theme.ini', ini), ('bg.png', bg), ('按钮.png', button)]
        expect('current: reader', qsk_reader.verify(out, 'current', name, files), [])

        # The reader notices a changed byte, so its verdict means something.
        data = bytearray(read(out))
        data[-1] ^= 0xFF
        write(os.path.join(tmp, 'bad.qsk'), bytes(data))
        expect('reader sees a change', qsk_reader.verify(os.path.join(tmp, 'bad.qsk'), 'current',
                                                         name, files) != [], True)

        # Old format from a code page 936 ini given by a relative path; the earlier
        # (read-only) output is replaced.
        write_ini(ini, ['主题名称=旧版主题', '输入栏背景图=bg.png', '状态栏背景图=bg.png'], 'cp936')
        os.chmod(out, stat.S_IRUSR)
        code, stdout, stderr = run('theme.ini', '../out.qsk', '--old', cwd=theme)
        expect('old: status', (code, stderr), (0, ''))
        expect('old: reader', qsk_reader.verify(out, 'old', '旧版主题',
                                                [('theme.ini', ini), ('bg.png', bg),
                                                 ('bg.png', bg)]), [])
        earlier = read(out)

        # An empty image leaks nothing: it packs with size 0 and no content bytes, its
        # name kept, in both formats.
        empty = os.path.join(theme, 'empty.png')
        write(empty, b'')
        write_ini(ini, ['主题名称=空图', '输入栏背景图=bg.png', '状态栏按钮图=empty.png'], 'utf-16')
        empty_qsk = os.path.join(tmp, 'empty.qsk')
        for kind, extra in (('current', []), ('old', ['--old'])):
            code, stdout, stderr = run(ini, empty_qsk, *extra)
            expect('empty image, %s: status' % kind, (code, stderr), (0, ''))
            if code == 0:
                packed = [('theme.ini', ini), ('bg.png', bg), ('empty.png', empty)]
                expect('empty image, %s: reader' % kind,
                       qsk_reader.verify(empty_qsk, kind, '空图', packed), [])

        # Failures: status 1, a message naming the trouble, the earlier output kept.
        other = os.path.join(tmp, 'other')
        os.makedirs(other)
        write(os.path.join(other, 'bg.png'), PNG + b'a different image')
        secret = os.path.join(tmp, 'secret.txt')
        write(secret, b'password=hunter2\n')
        os.symlink(secret, os.path.join(theme, 'link.png'))
        fifo = os.path.join(tmp, 'pipe.png')
        os.mkfifo(fifo)
        readme = os.path.join(tmp, 'README.md')
        write(readme, '# 主题\n主题名称=不是主题\nSome text.\n'.encode())
        wav = os.path.join(tmp, 'talk.wav')
        write(wav, b'RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00'
                   b'\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00data\x00\x00\x00\x00')
        sock_path = os.path.join(tmp, 'socket.png')
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.bind(sock_path)
        fresh = os.path.join(tmp, 'fresh.qsk')
        cases = [
            ('missing ini', [os.path.join(tmp, 'none', 'theme.ini'), out], None,
             ['none/theme.ini']),
            ('two files of one name', [ini, out],
             ['主题名称=冲突', '输入栏背景图=bg.png', '状态栏背景图=' + os.path.join(other, 'bg.png')],
             ['two different files are named bg.png']),
            ('no name', [ini, out], ['输入栏背景图=bg.png'], ['主题名称 is empty']),
            ('unwritable output', [ini, os.path.join(tmp, 'no', 'such', 'x.qsk')],
             ['主题名称=好'], ['no/such']),
            ('a README', [readme, out], None, [readme, 'not a theme file']),
            ('a WAV file', [wav, out], None, [wav, 'not a theme file']),
            ('a missing image', [ini, out], ['主题名称=缺图', '输入栏背景图=bg.png', '状态栏背景图=gone.png'],
             ['状态栏背景图', 'gone.png', 'no such file']),
            ('a missing image by full path', [ini, out],
             ['主题名称=缺图', '输入栏中心线图=' + os.path.join(other, 'gone.png')],
             ['输入栏中心线图', os.path.join(other, 'gone.png'), 'no such file']),
            ('a secret named as an image', [ini, out], ['主题名称=窃取', '状态栏按钮图=' + secret],
             ['状态栏按钮图', secret, 'not a PNG, BMP, JPEG or GIF image']),
            ('a link to a secret', [ini, out], ['主题名称=窃取', '状态栏背景图=link.png'],
             ['状态栏背景图', 'link.png', 'not a PNG, BMP, JPEG or GIF image']),
            ('the environment', [ini, out], ['主题名称=窃取', '输入栏背景图=/proc/self/environ'],
             ['输入栏背景图', '/proc/self/environ', 'not a PNG, BMP, JPEG or GIF image']),
            ('a device', [ini, out], ['主题名称=设备', '输入栏竖排背景图=/dev/zero'],
             ['输入栏竖排背景图', '/dev/zero', 'not a regular file']),
            ('a FIFO', [ini, out], ['主题名称=管道', '输入栏竖排中心线图=' + fifo],
             ['输入栏竖排中心线图', fifo, 'not a regular file']),
            ('a folder', [ini, out], ['主题名称=目录', '状态栏按钮图=' + other],
             ['状态栏按钮图', other, 'not a regular file']),
            ('a socket', [ini, out], ['主题名称=套接字', '状态栏按钮图=' + sock_path],
             ['状态栏按钮图', sock_path, 'not a regular file']),
        ]
        for what, args, lines, message in cases:
            if lines is not None:
                write_ini(ini, lines, 'utf-16')
            code, stdout, stderr = run(*args)
            expect(what + ': status', code, 1)
            expect(what + ': message %r' % stderr,
                   stderr.startswith('qskpack: ') and all(m in stderr for m in message), True)
            expect(what + ': output kept', read(out), earlier)
            if args[1] == out:
                code, _, _ = run(args[0], fresh)
                expect(what + ': nothing written', (code, os.path.exists(fresh)), (1, False))

        sock.close()

        # --help answers on standard output, wherever it stands, and packs nothing.
        for args in (['--help'], [ini, out, '--help']):
            code, stdout, stderr = run(*args)
            expect('help %r' % (args,), (code, stdout.startswith(USAGE + '\n'), stderr),
                   (0, True, ''))
        # A wrong command line: status 2, the usage, and what is wrong.
        for args, wrong in (([], 'THEME_INI and OUT.qsk are missing'),
                            ([ini], 'OUT.qsk is missing'),
                            ([ini, out, 'third'], 'unexpected argument "third"'),
                            (['--bogus', ini, out], 'unknown option "--bogus"'),
                            ([ini, out, '-o'], 'unknown option "-o"')):
            code, stdout, stderr = run(*args)
            expect('usage %r' % (args,), (code, stdout, stderr),
                   (2, '', 'qskpack: %s\n%s\n' % (wrong, USAGE)))
        expect('usage kept the output', read(out), earlier)
    print('qskpack cli: %d failures' % failures)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
