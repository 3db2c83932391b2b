#!/usr/bin/env python3
"""Reads one application's windows from the accessibility bus, as a screen reader does.

    atspi_probe.py PID

Answers one request per line on standard input with one line of JSON on standard output:
  "tree"     every object of the application's showing windows, depth first:
             {"nodes": [{"path", "depth", "role", "name", "description", "states", "actions"}...]}
  "focused"  the object that has the keyboard focus, or null: {"node": {...}}
  "do PATH ACTION"
             does the named action of the object at that path of "tree", as an assistive tool does:
             {"done": true or false}
  "quit"     ends the probe.
A failure is answered with {"error": "..."}.
"""

import json
import sys

import pyatspi


def describe(accessible, path, depth):
    states = sorted(s.value_nick for s in accessible.getState().getStates())
    actions = []
    try:
        action = accessible.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    return {
        "path": path,
        "depth": depth,
        "role": accessible.getRoleName(),
        "name": accessible.name or "",
        "description": accessible.description or "",
        "states": states,
        "actions": actions,
    }


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    raise LookupError("process %d is not on the accessibility bus" % pid)


def walk(accessible, path, depth, out):
    out.append(describe(accessible, path, depth))
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        # What is hidden is not read; its children neither.
        if not child.getState().contains(pyatspi.STATE_SHOWING):
            continue
        walk(child, "%s/%d" % (path, i), depth + 1, out)


def tree(pid):
    out = []
    app = application(pid)
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.getState().contains(pyatspi.STATE_SHOWING):
            walk(window, str(i), 0, out)
    return {"nodes": out}


def focused(pid):
    for node in tree(pid)["nodes"]:
        if "focused" in node["states"]:
            return {"node": node}
    return {"node": None}


def act(pid, path, name):
    app = application(pid)
    accessible = app
    for index in path.split("/"):
        accessible = accessible.getChildAtIndex(int(index))
        if accessible is None:
            raise LookupError("no object at " + path)
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            return {"done": bool(action.doAction(i))}
    raise LookupError("%s has no action %s" % (path, name))


def main():
    pid = int(sys.argv[1])
    for line in sys.stdin:
        request = line.strip()
        if not request:
            continue
        if request == "quit":
            break
        try:
            if request == "tree":
                answer = tree(pid)
            elif request == "focused":
                answer = focused(pid)
            elif request.startswith("do "):
                _, path, name = request.split(" ", 2)
                answer = act(pid, path, name)
            else:
                answer = {"error": "unknown request " + request}
        except Exception as error:  # the test shows what went wrong
            answer = {"error": "%s: %s" % (type(error).__name__, error)}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
