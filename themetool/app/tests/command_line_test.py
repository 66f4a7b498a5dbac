#!/usr/bin/python3
"""SkinForge's command line: `--help` prints the usage on standard output and ends with 0,
also where there is no display at all; any other argument (besides Qt's own) stops the
program with exit code 2 and a message naming it, before a window is made.

  command_line_test.py SKINFORGE
"""
import os
import shutil
import subprocess
import sys
import tempfile

USAGE = 'usage: SkinForge\n'


def main(skinforge):
    work = tempfile.mkdtemp(prefix='skinforge-cli-')
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen',
               MORVIK_COMMON_DATA=os.path.join(work, 'common'), XDG_RUNTIME_DIR=work,
               TMPDIR=work)
    # Neither a display nor a platform: what a terminal without a desktop has.
    bare_env = {k: v for k, v in env.items()
                if k not in ('QT_QPA_PLATFORM', 'DISPLAY', 'WAYLAND_DISPLAY')}
    failures = []

    def run(args, run_env):
        return subprocess.run([skinforge] + args, env=run_env, capture_output=True, text=True,
                              timeout=60)

    try:
        for args in (['--help'], ['--help', 'abc'], ['abc', '--help']):
            for run_env in (env, bare_env):
                p = run(args, run_env)
                if p.returncode != 0 or not p.stdout.startswith(USAGE) or p.stderr:
                    failures.append('%r%s: exit %d, stdout %r, stderr %r'
                                    % (args, '' if run_env is env else ' without a display',
                                       p.returncode, p.stdout, p.stderr))
        for args, wrong in ((['abc'], 'abc'), (['--bogus'], '--bogus'), (['-h'], '-h')):
            p = run(args, env)
            if (p.returncode != 2 or p.stdout
                    or not p.stderr.startswith('SkinForge: unexpected argument "%s"' % wrong)
                    or USAGE not in p.stderr):
                failures.append('%r: exit %d, stdout %r, stderr %r'
                                % (args, p.returncode, p.stdout, p.stderr))
        # Qt's own arguments are Qt's: with them the window starts as ever (it runs until it
        # is ended here).
        started = subprocess.Popen([skinforge, '-platform', 'offscreen'], env=bare_env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            code = started.wait(5)
            failures.append('-platform offscreen: ended with %d, stderr %r'
                            % (code, started.stderr.read()))
        except subprocess.TimeoutExpired:
            started.terminate()
            started.communicate(timeout=30)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print('FAILED:', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
