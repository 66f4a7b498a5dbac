#!/usr/bin/python3
"""glyphdex with character data that is not there or does not load, under Qt's offscreen
platform: standard error names the folders looked in, the file that failed and why, and the
variable that points the program at other data (MORVIK_COMMON_DATA). The window's own
messages are message boxes, which nobody answers here: each run is ended once its standard
error has said what is expected, or has not within the deadline.

  data_problems_test.py GLYPHDEX DATA_DIR
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

TIMEOUT = 45  # per run; the six stay within the test's 300 s when none answers
ZI = os.path.join('morvik6', 'zi')


class Run:
    """glyphdex started in env; its standard error is collected line by line."""

    def __init__(self, glyphdex, env):
        self.lines = []
        self.lock = threading.Lock()
        self.proc = subprocess.Popen([glyphdex], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, start_new_session=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stderr:
            with self.lock:
                self.lines.append(raw.decode('utf-8', 'replace').rstrip('\n'))

    def text(self):
        with self.lock:
            return '\n'.join(self.lines)

    def wait_for(self, patterns):
        """True once every pattern (a regular expression) matches standard error."""
        end = time.monotonic() + TIMEOUT
        while time.monotonic() < end:
            text = self.text()
            if all(re.search(p, text) for p in patterns):
                return True
            if self.proc.poll() is not None:
                self.reader.join(5)
                return all(re.search(p, self.text()) for p in patterns)
            time.sleep(0.05)
        return False

    def end(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(30)
        self.reader.join(5)


def copy_data(data, common):
    os.makedirs(os.path.join(common, ZI))
    for name in ('hzbs', 'hzpy', 'hzbh', 'hzjf'):
        shutil.copy(os.path.join(data, ZI, name + '.dat'), os.path.join(common, ZI))


def truncate(path, size):
    with open(path, 'r+b') as f:
        f.truncate(size)


def swap(a, b):
    tmp = a + '.swap'
    os.rename(a, tmp)
    os.rename(b, a)
    os.rename(tmp, b)


def main(glyphdex, data):
    if not os.path.isfile(os.path.join(data, ZI, 'hzbs.dat')):
        print('SKIP: no generated character data in', data)
        return 77
    work = tempfile.mkdtemp(prefix='glyphdex-data-')
    user = os.path.join(work, 'user')
    failures = []
    q = re.escape

    def folder(common, name):
        return q(os.path.join(common, ZI, name))

    # The hint names where the data is looked for and the variable that moves it.
    def hint(common):
        return [q(user) + r'.*XDG_DATA_HOME', q(common) + r'.*MORVIK_COMMON_DATA',
                r'set MORVIK_COMMON_DATA to']

    # (name, how the common folder is prepared, what standard error must say)
    def no_folder(common):
        pass

    def no_pinyin(common):
        copy_data(data, common)
        os.remove(os.path.join(common, ZI, 'hzpy.dat'))

    def short_pinyin(common):
        copy_data(data, common)
        truncate(os.path.join(common, ZI, 'hzpy.dat'), 0x50000)

    def cut_pinyin(common):  # within the sizes a pinyin table may have: its checksum fails
        copy_data(data, common)
        path = os.path.join(common, ZI, 'hzpy.dat')
        truncate(path, os.path.getsize(path) - 1000)

    def short_radicals(common):
        copy_data(data, common)
        path = os.path.join(common, ZI, 'hzbs.dat')
        truncate(path, os.path.getsize(path) // 2)

    def swapped(common):
        copy_data(data, common)
        swap(os.path.join(common, ZI, 'hzpy.dat'), os.path.join(common, ZI, 'hzbh.dat'))

    cases = [
        ('no data folder', no_folder, lambda c: [
            r'hzbs\.dat not found: looked in ' + q(os.path.join(user, ZI)) +
            r'/ \(no such folder\) and ' + q(os.path.join(c, ZI)) + r'/ \(no such folder\)']),
        ('no pinyin table', no_pinyin, lambda c: [
            r'hzpy\.dat not found: looked in .*' + q(os.path.join(c, ZI)) + '/']),
        ('pinyin table cut short', short_pinyin, lambda c: [
            folder(c, 'hzpy.dat') + r' does not load: 327680 bytes, .*393216 to 1048576']),
        ('pinyin table cut by 1000 bytes', cut_pinyin, lambda c: [
            folder(c, 'hzpy.dat') + r' does not load: checksum']),
        ('radical index cut short', short_radicals, lambda c: [
            folder(c, 'hzbs.dat') + r' does not load: .*bytes']),
        ('pinyin and stroke tables swapped', swapped, lambda c: [
            folder(c, 'hzpy.dat') + r' does not load: .*1048576',
            folder(c, 'hzbh.dat') + r' does not load: .*2097152']),
    ]
    try:
        for index, (name, prepare, expected) in enumerate(cases):
            common = os.path.join(work, 'common%d' % index)
            prepare(common)
            runtime = os.path.join(work, 'runtime%d' % index)
            os.makedirs(runtime, mode=0o700)
            env = dict(os.environ, QT_QPA_PLATFORM='offscreen', MORVIK_COMMON_DATA=common,
                       XDG_DATA_HOME=user, XDG_RUNTIME_DIR=runtime, TMPDIR=runtime)
            patterns = expected(common) + hint(common)
            run = Run(glyphdex, env)
            try:
                ok = run.wait_for(patterns)
            finally:
                run.end()
            if ok:
                print('ok:', name)
            else:
                missing = [p for p in patterns if not re.search(p, run.text())]
                failures.append('%s: standard error %r lacks %r' % (name, run.text(), missing))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print('FAILED:', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
