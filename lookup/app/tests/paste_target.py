#!/usr/bin/python3
"""A small X11 application for glyphdex to type into, on $DISPLAY.

It owns two windows: the editor (mapped, titled, the one the user types into) and the host
(never mapped), standing for the window of the program that starts the tool. It owns the
CLIPBOARD with several formats (SAMPLE_FORMATS) and serves them as any application does.

On Shift+Insert in the editor it pastes: it asks the CLIPBOARD's owner for UTF8_STRING and
reports what it got. It reports every ClientMessage to either window and the loss of the
clipboard. Reports are JSON lines on standard output:

  {"event": "ready", "editor": ID, "host": ID}
  {"event": "key", "keysym": "Insert", "shift": true}
  {"event": "pasted", "text": "..."}          (null when the owner refused)
  {"event": "message", "window": ID, "type": "_MORVIK_MESSAGE", "format": 32, "data": [...]}
  {"event": "clipboard-lost"}
  {"event": "owned"}                          (after the command "own")
  {"event": "pong"}                           (after "ping", once earlier X events are handled)
  {"event": "x-error", "error": "..."}        (a request of this program failed; it ends)

Commands, one a line on standard input: "title TEXT" (the editor's title), "own" (take the
CLIPBOARD again), "ping", "quit".
"""
import argparse
import json
import os
import select
import struct
import sys
import zlib

from Xlib import X, XK, Xatom, display
from Xlib.protocol import event as xevent


def tiny_png():
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(b'\0\xe4\x9b\x00')) + chunk(b'IEND', b''))


TEXT = '剪贴板里原有的文字 Grüße'
# What the application offers, in its order: the same text in the forms applications use,
# and data no one converts.
SAMPLE_FORMATS = [
    ('UTF8_STRING', TEXT.encode('utf-8')),
    ('STRING', TEXT.encode('latin-1', 'replace')),
    ('text/plain;charset=utf-8', TEXT.encode('utf-8')),
    ('text/html', '<meta charset="utf-8"><b>粗体</b> &amp; more'.encode('utf-8')),
    ('image/png', tiny_png()),
    ('application/x-morvik-sample', bytes(range(256)) * 3),
]


def report(**fields):
    sys.stdout.write(json.dumps(fields, ensure_ascii=False) + '\n')
    sys.stdout.flush()


class Target:
    def __init__(self, title):
        self.d = display.Display()
        self.d.set_error_handler(self.x_error)
        self.root = self.d.screen().root
        self.atom = self.d.intern_atom
        self.clipboard = self.atom('CLIPBOARD')
        self.targets = self.atom('TARGETS')
        self.utf8 = self.atom('UTF8_STRING')
        self.paste_property = self.atom('MORVIK_PASTE')
        self.formats = {self.atom(name): data for name, data in SAMPLE_FORMATS}
        self.order = [self.atom(name) for name, _ in SAMPLE_FORMATS]
        screen = self.d.screen()
        self.editor = self.root.create_window(
            60, 60, 400, 300, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
            background_pixel=screen.white_pixel,
            event_mask=X.KeyPressMask | X.KeyReleaseMask | X.PropertyChangeMask)
        self.editor.set_wm_hints(flags=1, input=1)  # takes the focus when given
        self.editor.set_wm_class('paste_target', 'PasteTarget')
        self.set_title(title)
        self.host = self.root.create_window(0, 0, 1, 1, 0, 0, X.InputOnly, X.CopyFromParent)
        self.editor.map()
        self.d.sync()
        self.own()
        report(event='ready', editor=self.editor.id, host=self.host.id)

    @staticmethod
    def x_error(error, request):
        # A mistake of this program: end, so the test does not go on with a broken peer.
        report(event='x-error', error=str(error))
        os._exit(3)

    def set_title(self, title):
        self.editor.change_property(self.atom('_NET_WM_NAME'), self.utf8, 8, title.encode('utf-8'))
        self.editor.set_wm_name(title.encode('utf-8'))  # a legacy title of type STRING
        self.d.flush()

    def own(self):
        self.editor.set_selection_owner(self.clipboard, X.CurrentTime)
        self.d.sync()
        if self.d.get_selection_owner(self.clipboard) != self.editor:
            raise SystemExit('could not own the CLIPBOARD')

    def serve(self, e):
        prop = e.property or e.target  # an obsolete requestor names no property
        if e.selection != self.clipboard or self.d.get_selection_owner(self.clipboard) != self.editor:
            prop = X.NONE
        elif e.target == self.targets:
            e.requestor.change_property(prop, Xatom.ATOM, 32, [self.targets] + self.order)
        elif e.target in self.formats:
            e.requestor.change_property(prop, e.target, 8, self.formats[e.target])
        else:
            prop = X.NONE
        e.requestor.send_event(xevent.SelectionNotify(
            time=e.time, requestor=e.requestor.id, selection=e.selection, target=e.target,
            property=prop))
        self.d.flush()

    def handle(self, e):
        if e.type == X.KeyPress:
            keysym = self.d.keycode_to_keysym(e.detail, 0)
            if keysym == XK.XK_Insert:
                shift = bool(e.state & X.ShiftMask)
                report(event='key', keysym='Insert', shift=shift)
                if shift:
                    self.editor.convert_selection(self.clipboard, self.utf8, self.paste_property,
                                                  e.time)
                    self.d.flush()
        elif e.type == X.SelectionNotify and e.requestor == self.editor:
            text = None
            if e.property != X.NONE:
                value = self.editor.get_full_property(self.paste_property, X.AnyPropertyType)
                self.editor.delete_property(self.paste_property)
                if value is not None:
                    text = bytes(value.value).decode('utf-8', 'replace')
            report(event='pasted', text=text)
        elif e.type == X.SelectionRequest:
            self.serve(e)
        elif e.type == X.SelectionClear:
            report(event='clipboard-lost')
        elif e.type == X.ClientMessage:
            fmt, data = e.data
            report(event='message', window=e.window.id, type=self.d.get_atom_name(e.client_type),
                   format=fmt, data=list(data))

    def pump(self):
        while self.d.pending_events():
            self.handle(self.d.next_event())

    def command(self, line):
        word, _, rest = line.rstrip('\n').partition(' ')
        if word == 'title':
            self.set_title(rest)
        elif word == 'own':
            self.own()
            report(event='owned')
        elif word == 'ping':
            self.d.sync()
            self.pump()
            report(event='pong')
        elif word == 'quit':
            raise SystemExit(0)

    def run(self):
        x_fd = self.d.fileno()
        stdin = sys.stdin.fileno()
        pending = b''
        while True:
            self.pump()
            readable, _, _ = select.select([x_fd, stdin], [], [], 1.0)
            if stdin in readable:
                chunk = os.read(stdin, 4096)
                if not chunk:
                    return
                pending += chunk
                while b'\n' in pending:
                    line, pending = pending.split(b'\n', 1)
                    self.command(line.decode('utf-8'))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--title', required=True)
    args = parser.parse_args()
    Target(args.title).run()


if __name__ == '__main__':
    main()
