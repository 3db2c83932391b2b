#!/usr/bin/env python3
"""Listens to what one application tells screen readers, as a screen reader does.

    atspi_events.py PID

Prints {"ready": true} once it listens, then one line of JSON per event of that application:
  {"type": "object:state-changed:showing", "detail1": 1, "role": "alert", "name": "...", "description": "..."}
for objects starting or stopping to show, taking or losing the focus, and changing their name or description
(role, name and description as they are when the event is read). Ends when its standard input closes.
"""

import json
import sys

import pyatspi
from gi.repository import GLib

EVENTS = (
    "object:state-changed:showing",
    "object:state-changed:focused",
    "focus:",
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
)


def main():
    pid = int(sys.argv[1])

    def heard(event):
        try:
            source = event.source
            if source is None or source.get_process_id() != pid:
                return
            line = {
                "type": event.type,
                "detail1": event.detail1,
                "role": source.getRoleName(),
                "name": source.name or "",
                "description": source.description or "",
            }
        except Exception:  # the object went away before it could be read
            return
        sys.stdout.write(json.dumps(line) + "\n")
        sys.stdout.flush()

    pyatspi.Registry.registerEventListener(heard, *EVENTS)

    def closed(*_):
        pyatspi.Registry.stop()
        return False

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, closed)
    sys.stdout.write(json.dumps({"ready": True}) + "\n")
    sys.stdout.flush()
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
