"""Drives a window with keys while Orca runs, and checks what Orca said, key by key.

Orca writes every utterance to its debug file as a line "... SPEECH OUTPUT: 'text'". Each key
press waits until Orca has been quiet for a moment, and its utterances are kept with the key in
the transcript (one line per key: the key, then what was said, utterances separated by " | ").
Run by orca_test.sh; "--reference" records the GTK reference window with the same keys and
checks nothing.
"""
import argparse
import os
import re
import subprocess
import sys
import time

# An utterance may span lines (a question's message has a line break).
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'\s*\{", re.DOTALL)
CHOOSER_TITLE = "Open a Torvex MIDI 5 File"
SEND_QUESTION = ("Sending the data will write (and overwrite) all 19 programs. "
                 "Do you want to send all programs now?")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


class Orca:
    def __init__(self, log_path, transcript_path):
        self.log_path = log_path
        self.transcript = open(transcript_path, "w", encoding="utf-8")
        self.offset = 0
        self.pending = ""  # read, but not yet a whole utterance
        self.failures = []

    def _utterances(self):
        """The utterances written since the last call."""
        with open(self.log_path, "rb") as log:
            log.seek(self.offset)
            data = log.read()
        self.offset += len(data)
        self.pending += data.decode("utf-8", errors="replace")
        said, end = [], 0
        for match in SPEECH.finditer(self.pending):
            said.append(" ".join(match.group(1).split()))
            end = match.end()
        self.pending = self.pending[end:]
        # A line without an utterance's start can be dropped; keep a started one.
        start = self.pending.rfind("SPEECH OUTPUT:")
        self.pending = self.pending[start:] if start >= 0 else ""
        return said

    def key_events(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return sum(1 for line in log if line.startswith("KEYBOARD_EVENT:"))

    def listen(self, quiet=0.6, limit=6.0, first=2.0, until=None):
        """What Orca says from now until it has been quiet for `quiet` seconds (at most `limit`;
        `first` seconds of silence end it too), or, with `until`, until it said that."""
        said = []
        start = last = time.monotonic()
        while True:
            new = self._utterances()
            now = time.monotonic()
            if new:
                said += [s for s in new if s]
                last = now
            if now - start > limit:
                break
            if until is not None:
                if any(until in s for s in said):
                    break
                continue
            if said and now - last > quiet:
                break
            if not said and now - start > first:
                break
            time.sleep(0.05)
        return said

    def press(self, *keys, label=None, **listen):
        self.listen(quiet=0.3, limit=2)  # whatever is still being said belongs to the step before
        subprocess.run(["xdotool", "key", *keys], check=True)
        said = self.listen(**listen)
        self.note(label or " ".join(keys), said)
        return said

    def note(self, what, said):
        self.transcript.write("%-22s %s\n" % (what, " | ".join(said) if said else "(silence)"))
        self.transcript.flush()
        print("%-22s %s" % (what, " | ".join(said) if said else "(silence)"))

    def expect(self, said, *wanted, what=""):
        joined = " | ".join(said)
        for w in wanted:
            if w not in joined:
                self.failures.append(f"{what}: Orca said '{joined}', without '{w}'")


def tab_to(orca, name, role="combo box", limit=40):
    for _ in range(limit):
        said = orca.press("Tab")
        if any(s.startswith(f"{name} {role}") for s in said):
            return said
    fail(f"Tab never reached '{name}'")


def session(orca, reference):
    said = orca.listen(limit=10, until="Torvex MIDI 5 frame")
    orca.note("(window shows)", said)
    orca.expect(said, "Torvex MIDI 5 frame", what="the window appearing")

    # Every control once round, from the first, with its name and value.
    cycle = [orca.press("Tab")]
    while len(cycle) < 40:
        said = orca.press("Tab")
        if any(s.startswith("file OPEN push button") for s in said):
            break
        cycle.append(said)
    spoken = " | ".join(" | ".join(said) for said in cycle)
    for name, value in (("MIDI Output Device", "(none)"), ("Program", "Program 1"),
                        ("Program Type", "Loop, No Portamento"), ("Step Count", "16 Steps"),
                        ("Step 1", "Unison")):
        orca.expect([spoken], f"{name} combo box. | {value}", what=f"Tab to {name}")
    if not reference:
        orca.expect([spoken], "SEND push button grayed", what="Tab to SEND without a port")
        orca.expect([spoken], "User guide link. | Opens the user guide in the web browser",
                    what="Tab to the user-guide link")
        for name in ["Base Setting", "Duration (sec)", "Whammy MIDI Base Channel", "Output Type",
                     "Loop Portamento Rate", "Step Portamento Rate"] + [f"Step {n}" for n in range(2, 17)]:
            orca.expect([spoken], f"{name} combo box. | ", what=f"Tab to {name}")

    # Values changed from the keyboard, each said once it changed.
    tab_to(orca, "MIDI Output Device")
    orca.expect(orca.press("Down"), "Virtual Loopback", what="Down on the port")
    orca.expect(orca.press("Up"), "(none)", what="Up on the port")
    # A list that closes gives the focus back to its selector, with the value chosen.
    orca.press("Return", label="Return (list)")
    said = orca.press("Down", "Return", label="Down Return")
    orca.expect(said, "MIDI Output Device combo box", "Virtual Loopback", what="the port's list closing")

    # The send question, read once, with its buttons; No leaves everything as it was.
    tab_to(orca, "SEND", role="push button")
    said = orca.press("Return", quiet=1.5)
    if not reference:
        question = " ".join(said)
        count = question.count(SEND_QUESTION.split(". ")[0])
        if count != 1:
            orca.failures.append(f"the send question was said {count} times: '{question}'")
        orca.expect(said, "Confirm", "Yes push button", what="the send question")
    # GTK's message box answers to Alt and the button's letter; the program's to the letter.
    orca.press("alt+n" if reference else "n", label="alt+n (No)" if reference else "n (No)")

    tab_to(orca, "Program")
    orca.expect(orca.press("Down"), "Program 2", what="Down on Program")
    orca.expect(orca.press("Up"), "Program 1", what="Up on Program")
    said = orca.press("KP_Enter", label="KP_Enter (where am I)")
    orca.expect(said, "Program combo box", "Program 1", what="where am I")
    said = orca.press("shift+F10", label="shift+F10 (menu)")
    orca.expect(said, "Copy program", what="the program menu")
    said = orca.press("Escape")
    orca.expect(said, "Program combo box", "Program 1", what="Escape on the program menu")

    tab_to(orca, "Program Type")
    orca.expect(orca.press("Down"), "Step Portamento", what="Down on Program Type")
    orca.expect(orca.press("Up"), "Loop, No Portamento", what="Up on Program Type")
    tab_to(orca, "Step 1")
    orca.expect(orca.press("Down"), "Flat 2nd || +1 half step", what="Down on Step 1")
    orca.expect(orca.press("Up"), "Unison", what="Up on Step 1")


def title_of(window):
    return subprocess.run(["xdotool", "getwindowname", window], check=True, capture_output=True,
                          text=True).stdout.strip()


def wait_title(window, part, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if part in title_of(window):
            return True
        time.sleep(0.1)
    return False


def choosers():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", CHOOSER_TITLE],
                           capture_output=True, text=True).stdout.split()
    return len(found)


def open_by_keys(orca, window, path, kind, open_button):
    """Ctrl+O, then the chooser operated by keys only: the file's path typed, Return."""
    said = orca.press("ctrl+o", label=f"ctrl+o ({kind})", quiet=1.5, limit=10, first=6)
    if any("Do you want to save them?" in s for s in said):
        said = orca.press("n", label="n (do not save)", quiet=1.5, limit=10, first=6)
    # GTK's chooser (zenity) is said by its focused list of files, JUCE's by its title.
    orca.expect(said, "Files" if kind == "zenity" else CHOOSER_TITLE, what=f"{kind}'s chooser opening")
    if kind == "zenity":
        # The program's window takes no input while the chooser runs: a click on file OPEN and
        # a Return open no second chooser.
        subprocess.run(["xdotool", "windowactivate", "--sync", window], check=True)
        time.sleep(0.3)
        subprocess.run(["xdotool", "mousemove", "--window", window, *open_button, "click", "1"], check=True)
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        time.sleep(2)
        if choosers() != 1:
            orca.failures.append(f"with zenity's chooser open the window opened {choosers()} choosers")
        # Back to the chooser, as a keyboard user would (the click raised the program's window).
        subprocess.run(["xdotool", "search", "--onlyvisible", "--name", CHOOSER_TITLE,
                        "windowactivate", "--sync"], check=True)
        time.sleep(0.5)
    else:
        orca.expect(orca.press("Tab"), "push button", what="Tab in JUCE's chooser")
        orca.press("shift+Tab")
    orca.listen(quiet=0.3, limit=2)
    subprocess.run(["xdotool", "type", "--delay", "20", path], check=True)
    said = orca.listen(quiet=1.0, limit=15)
    orca.note(f"(types {os.path.basename(path)})", said)
    orca.press("Return", quiet=1.0)
    if kind == "juce":
        # JUCE's chooser goes to the typed file's folder and selects it; Return again opens it.
        orca.press("Return", quiet=1.0)
    name = os.path.basename(path)
    if not wait_title(window, name):
        orca.failures.append(f"the file was not opened through {kind}'s chooser: the title reads '{title_of(window)}'")
    said = orca.listen(quiet=1.0, limit=5)
    orca.note("(title)", [title_of(window)] + said)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--transcript", required=True)
    parser.add_argument("--window")
    parser.add_argument("--reference", action="store_true")
    parser.add_argument("--open", help="the file to open through the chooser")
    parser.add_argument("--open-button", nargs=2, help="the file OPEN button's centre in the window")
    parser.add_argument("what", nargs="?", default="editor", help="editor (the session), or zenity")
    args = parser.parse_args()
    orca = Orca(args.log, args.transcript)
    start = time.monotonic()
    keys_before = orca.key_events()
    if args.what == "zenity":
        orca.offset = os.path.getsize(args.log)  # Orca has run for the editor's session already
        said = orca.listen(quiet=1.0, limit=8)
        orca.note("(window shows)", said)
        open_by_keys(orca, args.window, args.open, "zenity", args.open_button)
    else:
        session(orca, args.reference)
        if args.open:
            open_by_keys(orca, args.window, args.open, "juce", args.open_button)
    heard = orca.key_events() - keys_before
    print(f"Orca heard {heard} key events; the session took {time.monotonic() - start:.0f} s")
    if not args.reference:
        if heard == 0 and args.what == "editor":
            orca.failures.append("Orca heard no key events")
        for f in orca.failures:
            print("FAIL: " + f, file=sys.stderr)
        if orca.failures:
            sys.exit(1)
        print("ok: Orca said what the window shows, key by key")


if __name__ == "__main__":
    main()
