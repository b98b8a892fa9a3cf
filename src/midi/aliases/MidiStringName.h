#pragma once

#include "KString.h"

namespace Vn
{

// Readable descriptions of MIDI messages written as hexadecimal text, and the names of notes and
// controllers they use.
//
// A message text holds one message after the other, each byte as two characters; blanks between
// them are ignored. A pair of hexadecimal digits (either case) is a byte value; any other pair is a
// placeholder (such as "pp") that the description shows as written, so that message patterns can
// be described as well as concrete messages. Positions and lengths count bytes of the UTF-8 text.
//
// The texts come from the resource strings below (translated through the language file at
// start-up); the controller names come from DefaultControllerNames and are never translated.
// The functions keep no state and may be called from any thread once start-up is over.

// The description of every message in text, joined by " - ". Where a message cannot be described,
// the rest of the text follows as blank-separated pairs (with a blank at the end) and the
// description stops; a single character left after the last described message is dropped. When
// the result is empty and fallBackToInput is non-zero, text itself is returned.
KString GetMidiStringName(const KString& text, int fallBackToInput);

// The description of the one message starting at the 1-based position pos of the blank-free text.
// consumed becomes the number of characters it covers (2 to 24: a controller message may be
// combined with up to three following ones into one parameter-number description), or 0 with
// the result "" when the message cannot be described (status pair not hexadecimal, a data
// byte or an undescribed status, too few characters, pos outside the text).
KString GetMidiStringNameImpl(const KString& text, int pos, int& consumed);

// For 0..127 the note name and octave, middle C (60) being "C4"; "" for any other number.
KString GetMidiNoteName(int note);

// For 0..127 the name in DefaultControllerNames; for a number without a name, "Controller <n>"
// when numberIfUnnamed is non-zero and "" otherwise. "" for any other number.
KString GetMidiControllerName(int controller, int numberIfUnnamed);

// The controller names by number; numbers without a name hold "".
extern const char* const DefaultControllerNames[128];

// Resource strings of the descriptions (the English texts).
extern const KString SFFFMidiNoteOff;              // "Note Off ch.%s: %s, vel %s"
extern const KString SFFFMidiNoteOn;               // "Note On ch.%s: %s, vel %s"
extern const KString SFFFMidiPolyphonicAftertouch; // "Aftertouch ch.%s: %s, %s"
extern const KString SFFFMidiControlChange;        // "CC ch.%s: %s, %s"
extern const KString SFFMidiProgramChange;         // "Program Change ch.%s: %s"
extern const KString SFFMidiChannelPressure;       // "Channel Pressure ch.%s: %s"
extern const KString SFFMidiPitchWheel;            // "PitchWheel ch.%s: %s"
extern const KString SFFMidiMTCQuarterFrame;       // "MTC Quarter Frame: %s,%s"
extern const KString SFMidiSongPositionPointer;    // "Song Position Pointer: %s"
extern const KString SFMidiSongSelect;             // "Song Select: %s"
extern const KString SMidiTuneRequest;             // "Tune Request"
extern const KString SMidiTimingClock;             // "Timing Clock"
extern const KString SMidiMTCStart;                // "Song Start"
extern const KString SMidiMTCContinue;             // "Song Continue"
extern const KString SMidiMTCStop;                 // "Song Stop"
extern const KString SMidiActiveSensing;           // "Active Sensing"
extern const KString SMidiSystemReset;             // "System Reset"
extern const KString SFFNRPN;                      // "NRPN: MSB=%s LSB=%s"
extern const KString SFFRPN;                       // "RPN: MSB=%s LSB=%s"
extern const KString SFNote;                       // "Note %s"
extern const KString SFController;                 // "Controller %s"
// The 12 note names of one octave from C upward, separated by "|".
extern const KString SMidiNoteNumbers; // "C|C#|D|D#|E|F|F#|G|G#|A|A#|B"

} // namespace Vn
