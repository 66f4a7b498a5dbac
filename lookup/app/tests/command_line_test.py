#!/usr/bin/python3
"""glyphdex's command line, under Qt's offscreen platform: a first argument that is not a
decimal window id of 0..4294967295 stops the program with a message and exit code 2; the
accepted extremes start it (the second start finds the first and ends with 0).

  command_line_test.py GLYPHDEX DATA_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BAD = ['abc', '-5', '-0', '12x', '+5', '0x10', ' 5', '5 ', '', '4294967296', '99999999999']


def main(glyphdex, data):
    work = tempfile.mkdtemp(prefix='glyphdex-cli-')
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen', MORVIK_COMMON_DATA=data,
               XDG_DATA_HOME=os.path.join(work, 'user'), TMPDIR=work)
    failures = []
    first = None
    try:
        for arg in BAD:
            run = subprocess.run([glyphdex, arg], env=env, capture_output=True, text=True,
                                 timeout=60)
            if run.returncode != 2 or '"%s"' % arg not in run.stderr:
                failures.append('%r: exit %d, stderr %r' % (arg, run.returncode, run.stderr))

        first = subprocess.Popen([glyphdex, '0'], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        socket = os.path.join(work, 'glyphdex-%d' % os.getuid())
        end = time.monotonic() + 60
        while not os.path.exists(socket) and first.poll() is None and time.monotonic() < end:
            time.sleep(0.05)
        if not os.path.exists(socket):
            failures.append('"0" did not start the window (exit %r)' % first.poll())
        else:
            second = subprocess.run([glyphdex, '4294967295'], env=env, capture_output=True,
                                    text=True, timeout=60)
            if second.returncode != 0 or first.poll() is not None:
                failures.append('"4294967295": exit %d, stderr %r; first still running: %s'
                                % (second.returncode, second.stderr, first.poll() is None))
    finally:
        if first and first.poll() is None:
            os.killpg(first.pid, signal.SIGTERM)
            first.wait(30)
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print('FAILED:', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
