#!/usr/bin/python3
"""Reads a program's accessible tree as a screen reader does: from the desktop, over AT-SPI, in a
process of its own (synchronous AT-SPI calls from the process that owns a GTK 4 tree deadlock).

    accessible_reader.py PID OUTPUT

Writes the tree of the application whose process is PID to OUTPUT, one object a line:

    depth <TAB> role number <TAB> role <TAB> states <TAB> name <TAB> description <TAB> text <TAB> shortcut

`role` is a fixed name for the role's number (ROLE_NAMES, else libatspi's): the names an
application reports, and libatspi's own, differ between releases ('push button', 'button'); the
numbers do not. States
are comma-separated (only those a test asks about). Tabs, newlines and backslashes in texts are
escaped as \\t, \\n and \\\\. Exits 0 with the file written, 3 when no such application is on the
desktop, 1 on any other failure.
"""

import os
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

STATES = {
    Atspi.StateType.SHOWING: "showing",
    Atspi.StateType.VISIBLE: "visible",
    Atspi.StateType.FOCUSABLE: "focusable",
    Atspi.StateType.FOCUSED: "focused",
    Atspi.StateType.MODAL: "modal",
    Atspi.StateType.ACTIVE: "active",
    Atspi.StateType.SENSITIVE: "sensitive",
}

# A page's tree may be large; a reader never needs more than this of it.
MAX_OBJECTS = 5000
MAX_TEXT = 2000


def escape(text):
    return (text or "").replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "")


# Names for the roles' numbers, fixed here: libatspi's own names for them change between releases
# (its nick for 43 is "push-button" in 2.46, "button" in later releases), the numbers do not.
ROLE_NAMES = {
    2: "alert", 7: "check-box", 11: "combo-box", 16: "dialog", 20: "filler", 23: "frame",
    29: "label", 31: "list", 32: "list-item", 35: "menu-item", 37: "page-tab", 39: "panel",
    40: "password-text", 42: "progress-bar", 43: "push-button", 44: "radio-button",
    48: "scroll-bar", 51: "slider", 52: "spin-button", 61: "text", 62: "toggle-button",
    73: "paragraph", 75: "application", 79: "entry", 82: "document-frame", 83: "heading",
    88: "link", 95: "document-web",
}


def role_name(number):
    if number in ROLE_NAMES:
        return ROLE_NAMES[number]
    try:
        return Atspi.Role(number).value_nick
    except ValueError:
        return "unknown"


def text_of(node):
    try:
        text = node.get_text_iface()
        if text is None:
            return ""
        count = min(text.get_character_count(), MAX_TEXT)
        return text.get_text(0, count) if count > 0 else ""
    except Exception:
        return ""


def shortcut_of(node):
    # GTK announces a widget's keyboard shortcuts as its "keyshortcuts" attribute.
    try:
        attributes = node.get_attributes() or {}
        return attributes.get("keyshortcuts", "")
    except Exception:
        return ""


def write_tree(node, depth, out, budget):
    if budget[0] <= 0 or node is None:
        return
    budget[0] -= 1
    try:
        role = int(node.get_role())
    except Exception:
        role = -1
    state_set = node.get_state_set()
    states = ",".join(name for state, name in STATES.items() if state_set and state_set.contains(state))
    fields = [str(depth), str(role), role_name(role), states, escape(node.get_name()),
              escape(node.get_description()), escape(text_of(node)), escape(shortcut_of(node))]
    out.write("\t".join(fields) + "\n")
    try:
        count = node.get_child_count()
    except Exception:
        count = 0
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except Exception:
            continue
        write_tree(child, depth + 1, out, budget)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 1
    pid, output = int(sys.argv[1]), sys.argv[2]
    Atspi.set_timeout(5000, 20000)
    desktop = Atspi.get_desktop(0)
    application = None
    for index in range(desktop.get_child_count()):
        candidate = desktop.get_child_at_index(index)
        try:
            if candidate is not None and candidate.get_process_id() == pid:
                application = candidate
                break
        except Exception:
            continue
    if application is None:
        return 3
    partial = output + ".partial"
    with open(partial, "w", encoding="utf-8") as out:
        write_tree(application, 0, out, [MAX_OBJECTS])
    os.replace(partial, output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
