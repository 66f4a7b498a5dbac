#!/usr/bin/python3
"""glyphdex's command line, under Qt's offscreen platform: a first argument that is not a
decimal window id of 0..4294967295 stops the program with a message and exit code 2; the
accepted extremes start it (the second start finds the first and ends with 0), with the
single-instance socket in the user's runtime folder and, without one, in the temporary
folder. A second start finds the first before it looks at its argument, so a bad one ends
with 0 too. `--help` prints the usage on standard output and ends with 0, also where there
is no display at all.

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


def second_start_forwards(glyphdex, env, socket, failures, second_args=('4294967295',)):
    """Starts the window with the smallest id, then a second start with the largest (or
    second_args): the second must find the first and end with 0."""
    # A socket left by a first start that was killed would be taken for the new one's.
    if os.path.exists(socket):
        os.remove(socket)
    first = subprocess.Popen([glyphdex, '0'], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        end = time.monotonic() + 60
        while not os.path.exists(socket) and first.poll() is None and time.monotonic() < end:
            time.sleep(0.05)
        if not os.path.exists(socket):
            failures.append('"0" did not start the window listening on %s (exit %r)'
                            % (socket, first.poll()))
            return
        second = subprocess.run([glyphdex] + list(second_args), env=env, capture_output=True,
                                text=True, timeout=60)
        if second.returncode != 0 or first.poll() is not None:
            failures.append('second start %r: exit %d, stderr %r; first still running: %s'
                            % (list(second_args), second.returncode, second.stderr,
                               first.poll() is None))
    finally:
        if first.poll() is None:
            os.killpg(first.pid, signal.SIGTERM)
            first.wait(30)


def main(glyphdex, data):
    work = tempfile.mkdtemp(prefix='glyphdex-cli-')
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen', MORVIK_COMMON_DATA=data,
               XDG_DATA_HOME=os.path.join(work, 'user'), XDG_RUNTIME_DIR=work, TMPDIR=work)
    # Neither a display nor a platform: what a terminal without a desktop has.
    bare_env = {k: v for k, v in env.items()
                if k not in ('QT_QPA_PLATFORM', 'DISPLAY', 'WAYLAND_DISPLAY')}
    failures = []
    try:
        for arg in BAD:
            run = subprocess.run([glyphdex, arg], env=env, capture_output=True, text=True,
                                 timeout=60)
            if run.returncode != 2 or '"%s"' % arg not in run.stderr:
                failures.append('%r: exit %d, stderr %r' % (arg, run.returncode, run.stderr))
        for args in (['--help'], ['--help', 'abc']):
            for run_env in (env, bare_env):
                run = subprocess.run([glyphdex] + args, env=run_env, capture_output=True,
                                     text=True, timeout=60)
                if (run.returncode != 0 or not run.stdout.startswith('usage: glyphdex [WINDOW]')
                        or run.stderr):
                    failures.append('%r%s: exit %d, stdout %r, stderr %r'
                                    % (args, '' if run_env is env else ' without a display',
                                       run.returncode, run.stdout, run.stderr))
        # The socket in the user's runtime folder, or in the temporary folder without one.
        second_start_forwards(glyphdex, env, os.path.join(work, 'glyphdex'), failures)
        for arg in ('abc', '-5', ''):
            second_start_forwards(glyphdex, env, os.path.join(work, 'glyphdex'), failures,
                                  second_args=(arg,))
        tmp = os.path.join(work, 'tmp')
        os.mkdir(tmp)
        no_runtime = dict(env, TMPDIR=tmp)
        del no_runtime['XDG_RUNTIME_DIR']
        second_start_forwards(glyphdex, no_runtime,
                              os.path.join(tmp, 'glyphdex-%d' % os.getuid()), failures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print('FAILED:', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
