#!/usr/bin/python3
# A buyer's chat window of GTK's own: one single-line entry (a Gtk.Entry,
# the whole window) that has the keyboard's focus. Enter in it sends what
# it holds: one JSON object a line on standard output, {"event": "message",
# "text": TEXT}, and the entry is emptied. A line "state" on standard input
# asks what the entry holds now: {"event": "state", "text": TEXT, "cursor":
# N, "selection": [START, END]} (offsets in characters; START == END when
# nothing is selected). {"event": "ready", "window": XID} once the window is
# mapped. The window's class is "buyer-chat", a client no one knows.
#   entry_chat.py TITLE X Y WIDTH HEIGHT

import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402,F401 (GdkX11: the window's XID)


def emit(record):
    sys.stdout.write(json.dumps(record, ensure_ascii=True) + "\n")
    sys.stdout.flush()


def main():
    title = sys.argv[1]
    x, y, width, height = (int(v) for v in sys.argv[2:6])
    GLib.set_prgname("buyer-chat")
    window = Gtk.Window(title=title)
    window.set_default_size(width, height)
    window.move(x, y)
    entry = Gtk.Entry()
    window.add(entry)
    window.connect("destroy", Gtk.main_quit)

    def sent(_):
        emit({"event": "message", "text": entry.get_text()})
        entry.set_text("")

    entry.connect("activate", sent)

    def mapped(*_):
        emit({"event": "ready", "window": window.get_window().get_xid()})
        return False

    window.connect("map-event", mapped)

    # Commands, a line each; a read may bring several, or one unfinished.
    pending = b""

    def command(fd, _condition):
        nonlocal pending
        chunk = os.read(fd, 4096)
        if not chunk:
            Gtk.main_quit()
            return False
        pending += chunk
        *lines, pending = pending.split(b"\n")
        for line in lines:
            if line.strip() == b"state":
                cursor = entry.get_position()
                bounds = entry.get_selection_bounds()
                emit({"event": "state", "text": entry.get_text(), "cursor": cursor,
                      "selection": list(bounds) if bounds else [cursor, cursor]})
        return True

    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, sys.stdin.fileno(), GLib.IOCondition.IN | GLib.IOCondition.HUP,
                          command)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
