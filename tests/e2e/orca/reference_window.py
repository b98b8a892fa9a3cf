"""A GTK 3 window with the editor's controls, in the same Tab order, for comparing what Orca says.

Not part of the program: the screen reader test runs it with the same keys as the editor and keeps
Orca's speech for both side by side (reference-transcript.txt beside the editor's). GTK is what
Orca is tested against, so its speech is the reference for each control's role.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

SEND_QUESTION = ("Sending the data will write (and overwrite) all 19 programs.\n"
                 "Do you want to send all programs now?")

PROGRAM_TYPES = ["Loop Portamento", "Loop, No Portamento", "Step Portamento", "Step, No Portamento",
                 "Different Settings"]
STEPS = ["Unison", "Flat 2nd || +1 half step", "2nd || +2 half steps", "Flat 3rd || +3 half steps"]


def combo(name, items, active):
    box = Gtk.ComboBoxText()
    for item in items:
        box.append_text(item)
    box.set_active(active)
    box.get_accessible().set_name(name)
    return box


def button(text, sensitive=True):
    b = Gtk.Button(label=text)
    b.set_sensitive(sensitive)
    return b


def main():
    title = sys.argv[1] if len(sys.argv) > 1 else "Torvex MIDI 5 reference"
    window = Gtk.Window(title=title)
    window.connect("destroy", Gtk.main_quit)
    rows = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=2)
    window.add(rows)
    send = button("SEND", sensitive=False)
    port = combo("MIDI Output Device", ["(none)", "Virtual Loopback"], 0)
    port.connect("changed", lambda b: send.set_sensitive(b.get_active() > 0))
    program = combo("Program", ["Program %d" % n for n in range(1, 20)], 0)
    menu = Gtk.Menu()
    menu.append(Gtk.MenuItem(label="Copy program"))
    paste = Gtk.MenuItem(label="Paste over program 1")
    paste.set_sensitive(False)
    menu.append(paste)
    menu.show_all()
    def popup(*_):
        menu.popup_at_widget(program, Gdk.Gravity.SOUTH_WEST, Gdk.Gravity.NORTH_WEST, None)
        menu.select_first(False)
        return True
    program.connect("popup-menu", popup)

    def ask(*_):
        box = Gtk.MessageDialog(transient_for=window, modal=True, message_type=Gtk.MessageType.QUESTION,
                                text=SEND_QUESTION)
        box.set_title("Confirm")
        box.add_buttons("_Yes", Gtk.ResponseType.YES, "_No", Gtk.ResponseType.NO,
                        "_Cancel", Gtk.ResponseType.CANCEL)
        box.run()
        box.destroy()
    send.connect("clicked", ask)
    controls = [button("file OPEN"), port, button("file SAVE"), send, program,
                combo("Program Type", PROGRAM_TYPES, 1),
                combo("Step Count", ["%d Steps" % n for n in range(2, 17)], 14)]
    controls += [combo("Step %d" % n, STEPS, 0) for n in range(1, 4)]
    for control in controls:
        rows.pack_start(control, False, False, 0)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
