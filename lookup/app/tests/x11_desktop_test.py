#!/usr/bin/python3
"""glyphdex's desktop actions on a real X server (Xvfb, started here with -displayfd), without
and with a window manager (openbox), against paste_target.py, a small X11 application that
owns a text window, a hidden window and the CLIPBOARD with several formats:

  - started without a window id, "输入" types the character into the application through the
    clipboard (it pastes on Shift+Insert), even with "Adobe Photoshop" in its title; then
    every format the application had on the CLIPBOARD is back, byte for byte (read with
    xclip);
  - "生字解析" starts the opener (GLYPHDEX_OPENER, a recording script here) with the search
    address as its one argument;
  - "复制" puts the character on the CLIPBOARD (read with xclip);
  - started with the id of the application's hidden window and "Adobe Photoshop" in the
    title, "输入" sends the hidden window the character message instead, and leaves the
    clipboard alone; with another title it types through the clipboard again.

Everything started here is killed at the end, also on failure.
"""
import argparse
import json
import os
import queue
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from paste_target import SAMPLE_FORMATS  # noqa: E402
from x11_window_test import (TITLE, SCREEN_W, SCREEN_H, CLIENT_H, TIMEOUT, Failure,  # noqa: E402
                             check, run_scenarios, wait_for, write_png)

BOTTOM_TOP = CLIENT_H - 65
BUTTONS = {'search': 303, 'copy': 369, 'type': 435, 'close': 501}  # left edges, 66 wide
SEARCH_BASE = 'https://search.example'
SEARCH_ADDRESS = SEARCH_BASE + '/baidu?tn=sitekv_dg&word=%D2%BB'  # 一 in code page 936
PHOTOSHOP = '未标题-1 @ 100% (RGB/8) - Adobe Photoshop'


class Target:
    """paste_target.py, its reports read on a thread of their own."""

    def __init__(self, s, title):
        here = os.path.dirname(os.path.abspath(__file__))
        self.proc = s.start(['/usr/bin/python3', os.path.join(here, 'paste_target.py'),
                             '--title', title],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        ready = self.expect('ready')
        self.editor, self.host = ready['editor'], ready['host']

    def _read(self):
        for line in self.proc.stdout:
            self.events.put(json.loads(line))
        self.events.put({'event': 'ended'})

    def send(self, command):
        self.proc.stdin.write((command + '\n').encode('utf-8'))
        self.proc.stdin.flush()

    def expect(self, kind, seen=None, timeout=TIMEOUT):
        """The next report of this kind; the reports before it are added to seen."""
        end = time.monotonic() + timeout
        while True:
            try:
                event = self.events.get(timeout=max(0.1, end - time.monotonic()))
            except queue.Empty:
                raise Failure('timed out waiting for the target to report %s (saw %r)' %
                              (kind, seen))
            if event['event'] == kind:
                return event
            if event['event'] in ('ended', 'x-error'):
                raise Failure('the target ended while %s was awaited: %r' % (kind, event))
            if seen is not None:
                seen.append(event)

    def settle(self):
        """The reports of what has happened so far."""
        seen = []
        self.send('ping')
        self.expect('pong', seen)
        return seen


def xclip(s, target):
    run = subprocess.run(['xclip', '-selection', 'clipboard', '-o', '-t', target], env=s.env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    return run.stdout if run.returncode == 0 else None


# Targets of the selection protocol.
PROTOCOL_TARGETS = {'TARGETS', 'MULTIPLE', 'TIMESTAMP', 'SAVE_TARGETS'}
# Other names under which Qt serves text, and the format whose bytes each must give.
TEXT_ALIASES = {'text/plain': 'UTF8_STRING', 'TEXT': 'STRING'}


def clipboard_is_back(s):
    """Whether the CLIPBOARD offers every format the application had, with its bytes, and
    nothing else but the same text under another name."""
    original = dict(SAMPLE_FORMATS)
    listed = set((xclip(s, 'TARGETS') or b'').decode('utf-8', 'replace').split())
    extra = listed - PROTOCOL_TARGETS - set(original)
    if extra - set(TEXT_ALIASES):
        return False
    return (all(name in listed and xclip(s, name) == data for name, data in SAMPLE_FORMATS) and
            all(xclip(s, name) == original[TEXT_ALIASES[name]] for name in extra))


def focus(s, window):
    if s.prop(s.root, '_NET_SUPPORTING_WM_CHECK'):
        subprocess.run(['xdotool', 'windowactivate', '--sync', str(window)], env=s.env, check=True,
                       timeout=TIMEOUT)
    else:
        subprocess.run(['xdotool', 'windowfocus', '--sync', str(window)], env=s.env, check=True,
                       timeout=TIMEOUT)
    wait_for('the focus on the application', lambda: s.focus().id == window)


class Glyphdex:
    def __init__(self, s, program, env, args, artefacts, tag):
        self.s, self.artefacts, self.tag = s, artefacts, tag
        self.proc = s.start([program] + args, env=env)
        self.client = wait_for('the glyphdex window', lambda: [
            w for w in s.windows_titled(TITLE) if s.prop(w, 'WM_CLASS') and s.viewable(w)])[0]

        def placed():
            x, y, w, h = s.frame_rect(self.client)
            return x + w == SCREEN_W and y + h == SCREEN_H - 100
        wait_for('the window at the bottom right', placed, timeout=10)

    def click(self, button):
        cx, cy, _, _ = self.s.root_rect(self.client)
        subprocess.run(['xdotool', 'mousemove', '--sync', str(cx + BUTTONS[button] + 33),
                        str(cy + BOTTOM_TOP + 23 + 14), 'click', '1'], env=self.s.env, check=True,
                       timeout=TIMEOUT)

    def screenshot(self, name):
        write_png(os.path.join(self.artefacts, '%s_%s.png' % (self.tag, name)),
                  self.s.screenshot(0, 0, SCREEN_W, SCREEN_H))

    def close(self):
        self.click('close')
        try:
            code = self.proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure('退出 did not end the program')
        check(code == 0, 'glyphdex ended with exit code %d' % code)


def type_through_clipboard(target, glyphdex, s):
    seen = []
    glyphdex.click('type')
    key = target.expect('key', seen)
    check(key['shift'], 'Insert came without Shift')
    pasted = target.expect('pasted', seen)
    check(pasted['text'] == '一', 'the application pasted %r' % (pasted['text'],))
    check(any(e['event'] == 'clipboard-lost' for e in seen), 'the clipboard was not taken')
    check(not any(e['event'] == 'message' for e in seen), 'a message came as well: %r' % seen)
    try:
        wait_for('the application\'s clipboard back', lambda: clipboard_is_back(s), timeout=20)
    except Failure:
        raise Failure('clipboard after typing: %r' % {
            name: xclip(s, name) for name in ['TARGETS'] + [n for n, _ in SAMPLE_FORMATS]})


def run_scenario(s, program, env, work, artefacts, tag):
    opener = os.path.join(work, 'opener')
    with open(opener, 'w') as f:
        f.write('#!/bin/sh\nprintf \'%s\\n\' "$#" "$@" > "$0.args.tmp"\nmv "$0.args.tmp" "$0.args"\n')
    os.chmod(opener, 0o755)
    env = dict(env, GLYPHDEX_OPENER=opener, GLYPHDEX_SEARCH_BASE=SEARCH_BASE)

    target = Target(s, PHOTOSHOP)
    focus(s, target.editor)

    # Started without a window: through the clipboard, whatever the title.
    glyphdex = Glyphdex(s, program, env, [], artefacts, tag)
    try:
        type_through_clipboard(target, glyphdex, s)

        glyphdex.click('search')
        wait_for('the opener to run', lambda: os.path.exists(opener + '.args'))
        with open(opener + '.args') as f:
            args = f.read()
        check(args == '1\n%s\n' % SEARCH_ADDRESS, 'the opener was given %r' % args)

        glyphdex.click('copy')
        wait_for('the character on the clipboard', lambda: xclip(s, 'UTF8_STRING') == '一'.encode())
        check(s.focus().id == target.editor, 'the focus left the application')
    except Failure:
        glyphdex.screenshot('failed_without_window')
        raise
    glyphdex.close()

    # Started with the id of the application's hidden window.
    target.send('own')
    target.expect('owned')
    target.settle()
    glyphdex = Glyphdex(s, program, env, [str(target.host)], artefacts, tag)
    try:
        seen = []
        glyphdex.click('type')
        message = target.expect('message', seen)
        check(message['window'] == target.host, 'the message went to %r' % message['window'])
        check(message['type'] == '_MORVIK_MESSAGE' and message['format'] == 32,
              'message %r' % message)
        check(message['data'] == [0x502, 0x4E00, 0, 0, 0], 'message data %r' % message['data'])
        seen += target.settle()
        check(not seen, 'besides the message: %r' % seen)
        check(clipboard_is_back(s), 'the clipboard changed')

        target.send('title 记事本')
        target.settle()
        type_through_clipboard(target, glyphdex, s)
    except Failure:
        glyphdex.screenshot('failed_with_window')
        raise
    glyphdex.close()
    target.send('quit')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--glyphdex', required=True)
    parser.add_argument('--data', required=True, help='the common data folder (holds morvik6/zi)')
    parser.add_argument('--artefacts', required=True)
    parser.add_argument('--scenarios', default='plain,openbox')
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.data, 'morvik6', 'zi', 'hzbs.dat')):
        print('SKIP: no generated character data in', args.data)
        return 77
    os.makedirs(args.artefacts, exist_ok=True)
    def run(s, work, scenario):
        for folder in ('user', 'tmp'):
            os.makedirs(os.path.join(work, folder), mode=0o700)
        env = dict(s.env, MORVIK_COMMON_DATA=args.data,
                   XDG_DATA_HOME=os.path.join(work, 'user'),
                   XDG_RUNTIME_DIR=os.path.join(work, 'tmp'), TMPDIR=os.path.join(work, 'tmp'),
                   QT_QPA_PLATFORM='xcb')
        run_scenario(s, args.glyphdex, env, work, args.artefacts, 'desktop_' + scenario)

    failures = run_scenarios(args.scenarios.split(','), 'glyphdex-desktop-', run)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
