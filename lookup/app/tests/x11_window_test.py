#!/usr/bin/python3
"""glyphdex on a real X server (Xvfb, started here with -displayfd), without and with a window
manager (openbox):

  - the window appears at the bottom right of the screen (its frame included) and is kept on
    top;
  - a click on it chooses a radical and leaves the input focus with the window that had it (a
    plain X window of this script, standing for the user's application);
  - a screenshot of the window with the radical chosen is saved, and the big character's area
    shows the character that radical starts with;
  - a second start, also one with an argument that is not a window id, ends at once with
    exit code 0 and brings the first window back on top (restored from minimised with the
    window manager), creating none of its own;
  - the close button ends the program with exit code 0.

With --install-from BUILD_DIR the program is installed into a temporary prefix with
`cmake --install` and that copy runs from its own data folder.

Screenshots go to --artefacts. Everything started here is killed at the end, also on failure.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, display

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                                'scripts'))
from png_file import write_png  # noqa: E402,F401  (the window tests import it from here)

TITLE = '偏旁部首检字'
SCREEN_W, SCREEN_H = 1024, 768
CLIENT_W, CLIENT_H = 571, 413
BOTTOM_TOP = CLIENT_H - 65  # the bottom panel's top, in the window
HZ_AREA = (26, BOTTOM_TOP + 10, 56, 52)  # x, y, w, h: where the big character is drawn
HZ_COLOUR = (0x00, 0x9B, 0xE4)
TIMEOUT = 60


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, predicate, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure('timed out waiting for ' + what)
        time.sleep(0.05)


class Session:
    """An Xvfb server, optionally openbox, and the programs started on it."""

    def __init__(self, workdir, window_manager):
        self.procs = []
        self.d = None
        try:
            self._start(workdir, window_manager)
        except BaseException:
            self.close()
            raise

    def _start(self, workdir, window_manager):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '%dx%dx24' % (SCREEN_W, SCREEN_H),
             '-nolisten', 'tcp'], pass_fds=[write_end], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        self.procs.append(self.xvfb)
        os.close(write_end)
        number = b''
        with os.fdopen(read_end, 'rb') as pipe:
            while not number.endswith(b'\n'):
                chunk = pipe.read(1)
                if not chunk:
                    raise Failure('Xvfb did not start')
                number += chunk
        self.name = ':' + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop('WAYLAND_DISPLAY', None)
        self.d = display.Display(self.name)
        self.root = self.d.screen().root
        self.workdir = workdir
        if window_manager:
            rc = os.path.join(workdir, 'openbox-rc.xml')
            with open(rc, 'w') as f:
                f.write('<?xml version="1.0"?><openbox_config '
                        'xmlns="http://openbox.org/3.4/rc"><focus><focusNew>yes</focusNew>'
                        '<followMouse>no</followMouse></focus>'
                        '<theme><animateIconify>no</animateIconify></theme></openbox_config>\n')
            self.start(['openbox', '--sm-disable', '--config-file', rc])
            # The client list comes last in openbox's start-up; windows mapped before it
            # may be missed.
            wait_for('openbox', lambda: self.prop(self.root, '_NET_CLIENT_LIST') is not None)

    def start(self, args, env=None, **kw):
        proc = subprocess.Popen(args, env=env or self.env, start_new_session=True, **kw)
        self.procs.append(proc)
        return proc

    def close(self):
        try:
            if self.d:
                self.d.close()
        except Exception:  # the server may be gone already
            pass
        # The programs first, the X server last, each one gone before the next is told.
        for proc in reversed(self.procs):
            for sig in (signal.SIGTERM, signal.SIGKILL):
                if proc.poll() is not None:
                    break
                try:
                    os.killpg(proc.pid, sig)
                except ProcessLookupError:
                    pass
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    pass

    # ---- X helpers ----------------------------------------------------------------------

    def atom(self, name):
        return self.d.intern_atom(name)

    def prop(self, window, name, kind=X.AnyPropertyType):
        try:
            p = window.get_full_property(self.atom(name), kind)
        except Exception:
            return None
        return p.value if p else None

    def title(self, window):
        value = self.prop(window, '_NET_WM_NAME')
        if value is None:
            value = self.prop(window, 'WM_NAME')
        if isinstance(value, bytes):
            return value.decode('utf-8', 'replace')
        return value or ''

    def windows_titled(self, title):
        found = []

        def walk(w):
            for child in w.query_tree().children:
                try:
                    if self.title(child) == title:
                        found.append(child)
                    walk(child)
                except Exception:
                    pass
        walk(self.root)
        return found

    def viewable(self, window):
        return window.get_attributes().map_state == X.IsViewable

    def root_rect(self, window):
        g = window.get_geometry()
        t = self.root.translate_coords(window, 0, 0)
        return t.x, t.y, g.width, g.height

    def frame_rect(self, client):
        """The client's rectangle grown by the frame the window manager reports."""
        x, y, w, h = self.root_rect(client)
        extents = self.prop(client, '_NET_FRAME_EXTENTS') or [0, 0, 0, 0]
        left, right, top, bottom = extents
        return x - left, y - top, w + left + right, h + top + bottom

    def top_level(self, window):
        """The root's child that holds window (its frame with a window manager)."""
        while True:
            parent = window.query_tree().parent
            if parent.id == self.root.id:
                return window
            window = parent

    def above(self, a, b):
        """a is stacked above b (both top-level windows of their own)."""
        order = [w.id for w in self.root.query_tree().children]
        return order.index(self.top_level(a).id) > order.index(self.top_level(b).id)

    def focus(self):
        return self.d.get_input_focus().focus

    def screenshot(self, x, y, w, h):
        image = self.root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        rows = []
        for row in range(h):
            line = data[row * w * 4:(row + 1) * w * 4]
            rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, w * 4, 4)])
        return rows


def character_shape(rows):
    """The bounding box (w, h) of the big character's pixels, or None when there are none."""
    x0, y0, w, h = HZ_AREA
    xs, ys = [], []
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            r, g, b = rows[y][x]
            if abs(r - HZ_COLOUR[0]) + abs(g - HZ_COLOUR[1]) + abs(b - HZ_COLOUR[2]) < 60:
                xs.append(x)
                ys.append(y)
    if len(xs) < 20:
        return None
    return max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


class FocusHolder:
    """A plain X window that has the input focus: the user's application."""

    def __init__(self, s):
        self.s = s
        self.window = s.root.create_window(
            40, 40, 500, 400, 0, s.d.screen().root_depth, X.InputOutput, X.CopyFromParent,
            background_pixel=s.d.screen().white_pixel, event_mask=X.FocusChangeMask)
        self.window.set_wm_name('holder')
        self.window.set_wm_hints(flags=1, input=1)  # InputHint: takes the focus when given
        # A window manager that is still starting may drop a map request: ask again.
        asked = [0.0]

        def mapped():
            if s.viewable(self.window):
                return True
            if time.monotonic() - asked[0] > 2:
                self.window.unmap()
                self.window.map()
                s.d.sync()
                asked[0] = time.monotonic()
            return False
        wait_for('the holder window', mapped)
        self.take_focus()

    def take_focus(self):
        s = self.s
        if s.prop(s.root, '_NET_SUPPORTING_WM_CHECK'):
            subprocess.run(['xdotool', 'windowactivate', '--sync', str(self.window.id)],
                           env=s.env, check=True, timeout=TIMEOUT)
        else:
            self.window.set_input_focus(X.RevertToParent, X.CurrentTime)
            self.window.configure(stack_mode=X.Above)
            s.d.sync()
        wait_for('the focus on the holder', lambda: s.focus().id == self.window.id)


def run_scenario(s, glyphdex, env, artefacts, tag, with_wm):
    holder = FocusHolder(s)
    first = s.start([glyphdex, str(holder.window.id)], env=env)
    client = wait_for('the glyphdex window', lambda: [
        w for w in s.windows_titled(TITLE) if s.prop(w, 'WM_CLASS') and s.viewable(w)])[0]
    check(client.get_geometry().width == CLIENT_W and client.get_geometry().height == CLIENT_H,
          'client area %r' % (client.get_geometry(),))
    check(s.focus().id == holder.window.id, 'showing the window took the focus')

    # Bottom right, frame included (the window manager may place it a moment later).
    def placed():
        x, y, w, h = s.frame_rect(client)
        return x + w == SCREEN_W and y + h == SCREEN_H - 100
    try:
        wait_for('the window at the bottom right', placed, timeout=10)
    except Failure:
        raise Failure('frame at %r, client at %r' % (s.frame_rect(client), s.root_rect(client)))

    if with_wm:
        state = s.prop(client, '_NET_WM_STATE') or []
        check(s.atom('_NET_WM_STATE_ABOVE') in state, 'not kept above: %r' % (state,))
        holder.take_focus()  # activating another window does not cover it
        wait_for('glyphdex above the active window', lambda: s.above(client, holder.window),
                 timeout=10)

    cx, cy, _, _ = s.root_rect(client)

    def drawn(vertical):
        found = character_shape(s.screenshot(cx, cy, CLIENT_W, CLIENT_H))
        return found and (found[1] > 2 * found[0] if vertical else found[0] > 2 * found[1])
    try:
        wait_for('the first character, 一, drawn large', lambda: drawn(False), timeout=15)
    finally:
        write_png(os.path.join(artefacts, '%s_started.png' % tag),
                  s.screenshot(cx, cy, CLIENT_W, CLIENT_H))

    # Choose the second one-stroke radical, 丨: the big character becomes a vertical stroke.
    subprocess.run(['xdotool', 'mousemove', '--sync', str(cx + 5 + 34 + 20 + 10), str(cy + 29 + 10),
                    'click', '1'], env=s.env, check=True, timeout=TIMEOUT)

    try:
        wait_for('the big character to show the radical chosen', lambda: drawn(True), timeout=15)
    finally:
        write_png(os.path.join(artefacts, '%s_radical_chosen.png' % tag),
                  s.screenshot(cx, cy, CLIENT_W, CLIENT_H))
    check(s.focus().id == holder.window.id, 'a click on the window took the focus')
    if with_wm:
        active = s.prop(s.root, '_NET_ACTIVE_WINDOW')
        check(active and active[0] == holder.window.id, 'active window is %r' % (active,))

    # A second start brings the first back on top and opens nothing of its own, whatever
    # its argument: the running window is found before the argument is looked at.
    for args in ([], ['not-a-window']):
        if with_wm:
            subprocess.run(['xdotool', 'windowminimize', '--sync', str(client.id)], env=s.env,
                           check=True, timeout=TIMEOUT)
            wait_for('the window to be minimised', lambda: not s.viewable(client))
        else:
            holder.window.configure(stack_mode=X.Above)
            s.d.sync()
            wait_for('the holder above glyphdex', lambda: s.above(holder.window, client))
        second = s.start([glyphdex] + args, env=env, stderr=subprocess.PIPE)
        try:
            _, err = second.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure('the second start %r did not end' % (args,))
        check(second.returncode == 0,
              'second start %r: exit code %d, %s' % (args, second.returncode, err))
        wait_for('the first window back on top after a second start %r' % (args,),
                 lambda: s.viewable(client) and s.above(client, holder.window), timeout=10)
        windows = [w for w in s.windows_titled(TITLE) if s.prop(w, 'WM_CLASS')]  # not Qt's leader
        check(len(windows) == 1, 'windows titled %s: %d' % (TITLE, len(windows)))
        check(s.focus().id == holder.window.id, 'coming forward took the focus')

    # Back where it was (once the window manager has finished restoring it); 退出 ends the
    # program.
    wait_for('the window at the bottom right again', placed, timeout=10)
    cx, cy, _, _ = s.root_rect(client)
    subprocess.run(['xdotool', 'mousemove', '--sync', str(cx + 501 + 33), str(cy + BOTTOM_TOP + 23 + 14),
                    'click', '1'], env=s.env, check=True, timeout=TIMEOUT)
    try:
        code = first.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        write_png(os.path.join(artefacts, '%s_close_failed.png' % tag), s.screenshot(0, 0, SCREEN_W, SCREEN_H))
        raise Failure('退出 did not end the program')
    check(code == 0, 'glyphdex ended with exit code %d' % code)
    holder.window.destroy()
    s.d.sync()


def install(build_dir, prefix):
    subprocess.run(['cmake', '--install', build_dir, '--prefix', prefix, '--component', 'glyphdex'],
                   check=True, stdout=subprocess.DEVNULL, timeout=TIMEOUT)
    program = os.path.join(prefix, 'bin', 'glyphdex')
    check(os.access(program, os.X_OK), 'not installed: ' + program)
    for name in ('hzbs', 'hzpy', 'hzbh', 'hzjf'):
        path = os.path.join(prefix, 'share', 'morvik6', 'zi', name + '.dat')
        check(os.path.isfile(path), 'not installed: ' + path)
    return program


def run_scenarios(scenarios, prefix, run):
    """Runs `run(session, work, scenario)` once per scenario, each in a fresh folder `work`
    with a fresh X session (under openbox for the scenario 'openbox'), both gone afterwards.
    `run` returns the name to report (None: the scenario's). Prints each outcome and returns
    the failures."""
    failures = []
    for scenario in scenarios:
        work = tempfile.mkdtemp(prefix=prefix)
        s = None
        try:
            s = Session(work, window_manager=(scenario == 'openbox'))
            print('ok:', run(s, work, scenario) or scenario)
        except Failure as e:
            failures.append('%s: %s' % (scenario, e))
            print('FAILED:', scenario, e)
        finally:
            if s:
                s.close()
            shutil.rmtree(work, ignore_errors=True)
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--glyphdex', required=True)
    parser.add_argument('--data', required=True, help='the common data folder (holds morvik6/zi)')
    parser.add_argument('--artefacts', required=True)
    parser.add_argument('--install-from', help='a build folder to install the program from')
    parser.add_argument('--scenarios', default='plain,openbox')
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.data, 'morvik6', 'zi', 'hzbs.dat')):
        print('SKIP: no generated character data in', args.data)
        return 77
    os.makedirs(args.artefacts, exist_ok=True)

    def run(s, work, scenario):
        glyphdex, data = args.glyphdex, args.data
        if args.install_from:
            glyphdex = install(args.install_from, os.path.join(work, 'prefix'))
            data = os.path.join(work, 'prefix', 'share')
        os.makedirs(os.path.join(work, 'user'))
        os.makedirs(os.path.join(work, 'tmp'))
        env = dict(s.env, **{
            'MORVIK_COMMON_DATA': data,
            'XDG_DATA_HOME': os.path.join(work, 'user'),
            # The single-instance socket lives in the runtime folder.
            'XDG_RUNTIME_DIR': os.path.join(work, 'tmp'),
            'TMPDIR': os.path.join(work, 'tmp'),
            'QT_QPA_PLATFORM': 'xcb',
        })
        tag = scenario + ('_installed' if args.install_from else '')
        run_scenario(s, glyphdex, env, args.artefacts, tag, scenario == 'openbox')
        return tag

    failures = run_scenarios(args.scenarios.split(','), 'glyphdex-x11-', run)
    print('screenshots in', args.artefacts)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
