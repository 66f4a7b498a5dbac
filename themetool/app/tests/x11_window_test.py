#!/usr/bin/python3
"""SkinForge on a real X server (Xvfb, started here with -displayfd), without and with a window
manager (openbox), over the default theme drawn for this build:

  - the window appears with its designed client size, centred on the screen (its frame
    included), with the default theme opened;
  - a screenshot is saved, and the preview area is not blank;
  - the file dialogs of 导出 and 打开 and the message box of a theme without a name carry
    exactly their captions ("导出主题文件", "选择定义文件", "澜岫拼音输入法-提示信息"), with
    nothing appended;
  - a second start ends at once with exit code 0 and brings the first window back on top
    (from under another window, or restored from minimised with the window manager), active,
    creating none of its own;
  - 退出 ends the program with exit code 0.

The X server, the window manager and the programs come from glyphdex's test (Session); the
screenshots go to --artefacts. Everything started here is killed at the end, also on failure.
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                                'lookup', 'app', 'tests'))
from x11_window_test import (  # noqa: E402  glyphdex's X helpers
    SCREEN_H, SCREEN_W, TIMEOUT, Failure, FocusHolder, check, run_scenarios, wait_for, write_png)

TITLE = '澜岫拼音输入法 - 主题制作'
CLIENT_W, CLIENT_H = 807, 628
PREVIEW = (248 + 90, 8 + 10, 450, 250)  # x, y, w, h in the window: the preview's scroll box
EXIT_BUTTON = (704 + 38, 600 + 10)


def preview_colours(rows):
    """The distinct colours in the preview area and the count of its commonest one."""
    x0, y0, w, h = PREVIEW
    counts = {}
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            counts[rows[y][x]] = counts.get(rows[y][x], 0) + 1
    return len(counts), max(counts.values())


def skinforge_windows(s):
    return [w for w in s.windows_titled(TITLE) if s.prop(w, 'WM_CLASS')]  # not Qt's leader


def dialogs_titled(s, prefix):
    """[(window, title)] of the viewable windows of a program whose title starts with
    prefix."""
    found = []

    def walk(w):
        for child in w.query_tree().children:
            try:
                title = s.title(child)
                if title.startswith(prefix) and s.prop(child, 'WM_CLASS') and s.viewable(child):
                    found.append((child, title))
                walk(child)
            except Exception:  # a window that went away meanwhile
                pass
    walk(s.root)
    return found


def check_captions(s, client, artefacts, tag):
    """Opens each kind of dialog with its accelerator and reads its title as the X server
    has it; each is closed again with the key given."""
    def key(window, k):
        subprocess.run(['xdotool', 'windowfocus', '--sync', str(window.id)], env=s.env,
                       check=True, timeout=TIMEOUT)
        subprocess.run(['xdotool', 'key', '--clearmodifiers', k], env=s.env, check=True,
                       timeout=TIMEOUT)
    steps = [
        ('export', ['alt+e'], '导出主题文件', 'Escape'),  # 导出: the save dialog
        ('open', ['alt+o'], '选择定义文件', 'Escape'),  # 打开: the open dialog
        ('message', ['alt+n', 'alt+e'], '澜岫拼音输入法-提示信息', 'Return'),  # 新建, 导出 unnamed
    ]
    for name, keys, caption, close in steps:
        for k in keys:
            key(client, k)
        shown = wait_for('a window titled ' + caption, lambda: dialogs_titled(s, caption))
        write_png(os.path.join(artefacts, 'skinforge_%s_%s.png' % (tag, name)),
                  s.screenshot(0, 0, SCREEN_W, SCREEN_H))
        titles = [title for _, title in shown]
        check(titles == [caption], 'dialog titles %r, not %r' % (titles, caption))
        key(shown[0][0], close)
        wait_for('the dialog %s closed' % caption, lambda: not dialogs_titled(s, caption))


def run_scenario(s, program, env, artefacts, tag, with_wm):
    first = s.start([program], env=env)
    client = wait_for('the SkinForge window', lambda: [
        w for w in skinforge_windows(s) if s.viewable(w)])[0]
    g = client.get_geometry()
    check((g.width, g.height) == (CLIENT_W, CLIENT_H), 'client area %dx%d' % (g.width, g.height))

    def centred():
        x, y, w, h = s.frame_rect(client)
        return abs(x + w / 2 - SCREEN_W / 2) <= 1 and abs(y + h / 2 - SCREEN_H / 2) <= 1
    try:
        wait_for('the window centred', centred, timeout=10)
    except Failure:
        raise Failure('frame at %r, client at %r' % (s.frame_rect(client), s.root_rect(client)))

    cx, cy, _, _ = s.root_rect(client)

    def drawn():
        colours, commonest = preview_colours(s.screenshot(cx, cy, CLIENT_W, CLIENT_H))
        # The status bar and composition window of the default theme: many colours, and a
        # good part of the area not background.
        return colours >= 16 and commonest < PREVIEW[2] * PREVIEW[3] * 0.95
    try:
        wait_for('the preview drawn', drawn, timeout=20)
    finally:
        write_png(os.path.join(artefacts, 'skinforge_%s_started.png' % tag),
                  s.screenshot(cx, cy, CLIENT_W, CLIENT_H))

    check_captions(s, client, artefacts, tag)

    # A second start brings the first back on top and opens nothing of its own.
    holder = FocusHolder(s)
    if with_wm:
        subprocess.run(['xdotool', 'windowminimize', '--sync', str(client.id)], env=s.env,
                       check=True, timeout=TIMEOUT)
        wait_for('the window to be minimised', lambda: not s.viewable(client))
    else:
        wait_for('the holder above SkinForge', lambda: s.above(holder.window, client))
    second = s.start([program], env=env, stderr=subprocess.PIPE)
    try:
        _, err = second.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure('the second start did not end')
    check(second.returncode == 0, 'second start: exit code %d, %s' % (second.returncode, err))
    wait_for('the first window back on top',
             lambda: s.viewable(client) and s.above(client, holder.window), timeout=10)
    check(len(skinforge_windows(s)) == 1, 'windows titled %s: %d' % (TITLE, len(skinforge_windows(s))))

    def active():
        if with_wm:
            value = s.prop(s.root, '_NET_ACTIVE_WINDOW')
            return value is not None and value[0] == client.id
        focus = s.focus()
        return focus.id == client.id or s.top_level(focus).id == s.top_level(client).id
    wait_for('the first window active', active, timeout=10)
    write_png(os.path.join(artefacts, 'skinforge_%s_raised.png' % tag),
              s.screenshot(0, 0, SCREEN_W, SCREEN_H))

    cx, cy, _, _ = s.root_rect(client)
    subprocess.run(['xdotool', 'mousemove', '--sync', str(cx + EXIT_BUTTON[0]),
                    str(cy + EXIT_BUTTON[1]), 'click', '1'], env=s.env, check=True, timeout=TIMEOUT)
    try:
        code = first.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure('退出 did not end the program')
    check(code == 0, 'SkinForge ended with exit code %d' % code)
    holder.window.destroy()
    s.d.sync()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--skinforge', required=True)
    parser.add_argument('--data', required=True, help='the common data folder (holds morvik6/theme)')
    parser.add_argument('--artefacts', required=True)
    parser.add_argument('--scenarios', default='plain,openbox')
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.data, 'morvik6', 'theme', '默认主题', 'theme.ini')):
        print('SKIP: no default theme in', args.data)
        return 77
    os.makedirs(args.artefacts, exist_ok=True)
    def run(s, work, scenario):
        for name in ('user', 'tmp', 'runtime'):
            os.makedirs(os.path.join(work, name))
        os.chmod(os.path.join(work, 'runtime'), 0o700)
        env = dict(s.env, **{
            'MORVIK_COMMON_DATA': args.data,
            'XDG_DATA_HOME': os.path.join(work, 'user'),
            'XDG_RUNTIME_DIR': os.path.join(work, 'runtime'),  # the single-instance socket
            'TMPDIR': os.path.join(work, 'tmp'),
            'QT_QPA_PLATFORM': 'xcb',
        })
        run_scenario(s, args.skinforge, env, args.artefacts, scenario, scenario == 'openbox')

    failures = run_scenarios(args.scenarios.split(','), 'skinforge-x11-', run)
    print('screenshots in', args.artefacts)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
