#!/usr/bin/python3
"""Reads what a screen reader sees of the app through AT-SPI.

Usage: read-accessibility-tree.py PID SECONDS

Finds the application whose process is PID on the accessibility bus of the
current session, walks its tree (the web view's content included) and
prints one JSON object: the editor input's text, caret offset and current
line, and the names of the items of the list named "Notes". Walks again
until both are found or SECONDS have passed: the page builds its tree after
the window appears.
"""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# A bound on the walk: the tree of one window with a short note is far smaller.
MAX_NODES = 20000


def find_app(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def children(node):
    try:
        count = node.get_child_count()
    except Exception:
        return []
    out = []
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        if child is not None:
            out.append(child)
    return out


def name_of(node):
    try:
        return node.get_name() or ""
    except Exception:
        return ""


def role_of(node):
    try:
        return node.get_role_name() or ""
    except Exception:
        return ""


def text_of(node):
    try:
        count = Atspi.Text.get_character_count(node)
        return Atspi.Text.get_text(node, 0, count), Atspi.Text.get_caret_offset(node)
    except Exception:
        return None, None


def subtree_names(node, limit=50):
    names = []
    stack = [node]
    while stack and len(names) < limit:
        n = stack.pop()
        name = name_of(n)
        if name:
            names.append(name)
        stack.extend(reversed(children(n)))
    return names


def read(pid):
    app = find_app(pid)
    if app is None:
        return {"app": False}
    result = {"app": True, "editor": None, "notes": None}
    stack = [app]
    seen = 0
    while stack and seen < MAX_NODES:
        node = stack.pop()
        seen += 1
        name = name_of(node)
        role = role_of(node)
        if result["editor"] is None and name == "Markdown editor input":
            text, caret = text_of(node)
            if text is not None:
                # Characters, not UTF-16 units: the caret offset counts the same way.
                start = text.rfind("\n", 0, caret) + 1
                end = text.find("\n", caret)
                line = text[start : end if end >= 0 else len(text)]
                result["editor"] = {"role": role, "text": text, "caret": caret, "line": line}
        if result["notes"] is None and role == "list" and name == "Notes":
            result["notes"] = [" ".join(subtree_names(item)) for item in children(node) if role_of(item) == "list item"]
        stack.extend(reversed(children(node)))
    result["nodes"] = seen
    return result


def main():
    pid = int(sys.argv[1])
    deadline = time.monotonic() + float(sys.argv[2])
    Atspi.init()
    while True:
        result = read(pid)
        if (result.get("editor") and result.get("notes")) or time.monotonic() > deadline:
            print(json.dumps(result))
            return
        time.sleep(0.5)


main()
