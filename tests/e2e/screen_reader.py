"""What a screen reader finds of the running editor over AT-SPI, read as one would with pyatspi.

Run by screen_reader_test.sh inside a private session bus with the accessibility bus running and
enabled. Arguments: the step (see the end of the file); the window's X id and the transcript file
for "session". Prints one line per check; any failure ends with status 1.
"""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

APP_NAME = "Torvex MIDI 5"
SEND_QUESTION = ("Sending the data will write (and overwrite) all 19 programs.\n"
                 "Do you want to send all programs now?")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def pump(seconds):
    """Lets the events of the next few moments arrive."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


def until(what, seconds, check):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        result = check()
        if result:
            return result
        time.sleep(0.02)
    fail(what)


def find_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APP_NAME:
            return app
    return None


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find(root, name, role=None):
    for node in walk(root):
        if node.name == name and (role is None or node.getRoleName() == role):
            return node
    return None


def value_of(node):
    """A selector's value as GTK shows it: its text, and the name of its one selected item."""
    text = Atspi.Text.get_text(node, 0, -1)
    selection = node.querySelection()
    item = selection.getSelectedChild(0) if selection.nSelectedChildren == 1 else None
    if item is not None and item.name != text:
        fail(f"'{node.name}' shows '{text}' as its text, but its selected item is '{item.name}'")
    return text


def has_state(node, state):
    return node.getState().contains(state)


class Events:
    """Every event of the kinds a reader follows, in order of arrival."""

    def __init__(self):
        self.seen = []
        self.listener = Atspi.EventListener.new(self.heard)
        for kind in ("object:state-changed:focused", "object:state-changed:enabled",
                     "object:selection-changed", "object:children-changed",
                     "window:create", "window:activate", "window:destroy"):
            self.listener.register(kind)

    def heard(self, event):
        source = event.source
        try:
            entry = {"type": event.type, "name": source.get_name(), "role": source.get_role_name(),
                     "detail1": event.detail1}
            if event.type.startswith("object:selection-changed") and source.get_role_name() == "combo box":
                entry["value"] = value_of(source)
        except GLib.Error:
            entry = {"type": event.type, "name": None, "role": None, "detail1": event.detail1}
        self.seen.append(entry)

    def mark(self):
        return len(self.seen)


def key(*names):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *names], check=True)
    pump(0.15)


def focused_after_tab(events):
    start = events.mark()
    key("Tab")

    def landed():
        for entry in events.seen[start:]:
            if entry["type"] == "object:state-changed:focused" and entry["detail1"] == 1:
                return entry
        return None
    return until("Tab moved the focus without a focus event", 3, landed)


def tab_to(events, name):
    for _ in range(40):
        if focused_after_tab(events)["name"] == name:
            return
    fail(f"Tab never reached '{name}'")


def tab_cycle(events):
    """The names Tab visits, once round, starting from the next control."""
    order = []
    for _ in range(60):
        name = focused_after_tab(events)["name"]
        if order and name == order[0]:
            return order
        order.append(name)
    fail("Tab did not come back round within 60 presses")


def step_session(window_id, transcript_path):
    app = until("the editor never appeared on the accessibility bus", 15, find_app)
    frame = until("the editor has no frame", 5, lambda: find(app, APP_NAME, "frame"))
    print("ok: the editor is published: application and frame named '%s'" % APP_NAME)

    # The selectors' names and values, and a disabled SEND, as the window shows them.
    expected = [("Program", "Program 1"), ("Program Type", "Loop, No Portamento"),
                ("MIDI Output Device", "(none)"), ("Step 1", "Unison"), ("Step Count", "16 Steps")]
    for name, value in expected:
        combo = find(frame, name, "combo box")
        if combo is None:
            fail(f"no combo box named '{name}'")
        if value_of(combo) != value:
            fail(f"'{name}' reads '{value_of(combo)}', the window shows '{value}'")
    print("ok: %d selectors read with their names and shown values" % len(expected))
    send = find(frame, "SEND", "push button")
    if send is None:
        fail("no push button named SEND")
    if has_state(send, pyatspi.STATE_ENABLED) or has_state(send, pyatspi.STATE_SENSITIVE):
        fail("SEND reports that it is enabled while no port is chosen")
    if not has_state(send, pyatspi.STATE_SHOWING):
        fail("SEND does not report that it is showing")
    print("ok: SEND without a port reports that it is not enabled")

    events = Events()
    # The keyboard goes to the window under the pointer (no window manager here).
    subprocess.run(["xdotool", "mousemove", "--window", window_id, "480", "590"], check=True)
    pump(0.3)

    # A selector changed from the keyboard says so, with its new value.
    tab_to(events, "MIDI Output Device")
    start = events.mark()
    key("Down")
    changed = until("choosing a port from the keyboard raised no value-changed event", 5,
                    lambda: next((e for e in events.seen[start:]
                                  if e["type"] == "object:selection-changed"
                                  and e["name"] == "MIDI Output Device"), None))
    port_name = changed["value"]
    if port_name in ("", "(none)"):
        fail(f"the port selector's value-changed event carries '{port_name}'")
    print(f"ok: the port selector, changed by Down, announced '{port_name}'")
    # SEND becomes enabled and says so.
    until("SEND never announced that it is enabled", 5,
          lambda: any(e["type"] == "object:state-changed:enabled" and e["name"] == "SEND" and e["detail1"] == 1
                      for e in events.seen[start:]))
    if not has_state(send, pyatspi.STATE_ENABLED):
        fail("SEND announced it is enabled but does not report it")
    print("ok: with a port chosen SEND announced, and reports, that it is enabled")

    tab_to(events, "Program Type")
    for press, wanted in (("Down", None), ("Up", "Loop, No Portamento")):
        start = events.mark()
        key(press)
        changed = until(f"{press} on Program Type raised no value-changed event", 5,
                        lambda: next((e for e in events.seen[start:]
                                      if e["type"] == "object:selection-changed"
                                      and e["name"] == "Program Type"), None))
        shown = value_of(find(frame, "Program Type", "combo box"))
        if changed["value"] != shown:
            fail(f"the event said '{changed['value']}', the selector shows '{shown}'")
        if wanted is not None and shown != wanted:
            fail(f"Up did not come back to '{wanted}' (reads '{shown}')")
        if wanted is None and shown == "Loop, No Portamento":
            fail("Down on Program Type did not change its value")
        print(f"ok: {press} on Program Type announced '{changed['value']}'")

    # Every control in Tab order, as a reader speaks it: the transcript.
    order = tab_cycle(events)
    if "file OPEN" in order:
        first = order.index("file OPEN")
        order = order[first:] + order[:first]
    lines = []
    for name in order:
        node = find(frame, name)
        value = value_of(node) if node is not None and node.getRoleName() == "combo box" else ""
        role = node.getRoleName() if node is not None else "?"
        lines.append(f"{name}, {role}" + (f", {value}" if value else ""))
    with open(transcript_path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    for must in ("file OPEN", "MIDI Output Device", "file SAVE", "SEND", "Program", "Program Type", "Step 16"):
        if must not in order:
            fail(f"Tab never reaches '{must}': {order}")
    print("ok: Tab visits %d controls, each announced by a focus event (transcript: %s)"
          % (len(order), transcript_path))

    # SEND pressed through its action opens the question box; "No" through AT-SPI closes it.
    action = send.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "press" not in names:
        fail(f"SEND offers no press action: {names}")
    start = events.mark()
    action.doAction(names.index("press"))

    def question_box():
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is not None and window.getRoleName() == "alert":
                return window
        return None
    box = until("pressing SEND through AT-SPI opened no question box", 10, question_box)
    # The message is the box's one label, as in GTK's message boxes, and not its description too.
    messages = [node.name for node in walk(box) if node.getRoleName() == "label"]
    if box.name != "Confirm" or messages != [SEND_QUESTION] or box.description:
        fail(f"the question box reads '{box.name}': labels {messages}, description '{box.description}'")
    buttons = [node.name for node in walk(box) if node.getRoleName() == "push button"]
    if buttons != ["Yes", "No", "Cancel"]:
        fail(f"the question box's buttons read {buttons}")
    print("ok: SEND pressed through AT-SPI opened an alert that reads the send question, buttons %s" % buttons)

    # Behind the open question SEND can be neither used nor pressed.
    # (ATK's bridge answers an action before carrying it out, so its answer tells nothing: what
    # counts is that nothing happens.)
    action.doAction(names.index("press"))
    pump(1.5)
    boxes = [app.getChildAtIndex(i) for i in range(app.childCount)]
    if sum(1 for w in boxes if w is not None and w.getRoleName() == "alert") != 1:
        fail("pressing SEND behind the question box opened another box")
    if has_state(send, pyatspi.STATE_ENABLED) or has_state(send, pyatspi.STATE_SENSITIVE):
        fail("SEND reports that it is enabled behind the open question box")
    print("ok: behind the question box SEND reports neither enabled nor sensitive, and refuses to be pressed")
    no = find(box, "No", "push button")
    no_action = no.queryAction()
    no_action.doAction([no_action.getName(i) for i in range(no_action.nActions)].index("press"))
    until("pressing No through AT-SPI left the question box open", 10, lambda: question_box() is None)
    print("ok: No pressed through AT-SPI closed the question box")


def step_unpublished():
    """The accessibility bus runs but is disabled: the editor must not be on it."""
    pump(2)
    if find_app() is not None:
        fail("the editor published its window while accessibility is disabled")
    print("ok: with accessibility disabled the editor is not published")


def step_published():
    until("the editor did not publish its window once accessibility was enabled", 15, find_app)
    print("ok: enabled later, the editor published its window")


if __name__ == "__main__":
    step = sys.argv[1]
    if step == "session":
        step_session(sys.argv[2], sys.argv[3])
    elif step == "unpublished":
        step_unpublished()
    elif step == "published":
        step_published()
    else:
        fail("unknown step " + step)
