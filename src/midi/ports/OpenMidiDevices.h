#pragma once

#include "KString.h"

namespace Vn
{

class TStringList;

// Process-wide registry of the names of the open MIDI ports, one list per direction (isInput 1:
// inputs, 0: outputs), kept by every port's Open and Close. Names are the ports' display names;
// a name is held once per list and looked up ignoring letter case.
//
// Threads: every add, remove and lookup holds one recursive lock, so ports may be opened and
// closed on any thread. The lock and the lists are made by the first operation that needs them
// (the first port open, on the message thread). FreeMidiDevListBuffer runs once at program exit;
// from then on every operation does nothing and the queries give 0.
void midiShareMidiListLockEnter();
void midiShareMidiListLockLeave();
// The list of the direction, made first when create is non-zero; null for a direction other than
// 0 or 1, or when it does not exist. The caller holds the lock.
TStringList* getMidiDevList(int isInput, int create);
void AddOpenMidiDevice(int isInput, const KString& name);
void RemoveOpenMidiDevice(int isInput, const KString& name);
int IsMidiDeviceOpen(int isInput, const KString& name);
void FreeMidiDevListBuffer();

// Loop guard: a loopback driver hands whatever reaches its output back at its input of the same
// name. VirtualMidiDevices lists the name prefixes of such drivers (null-terminated; compared
// byte for byte, letter case counts).
extern const char* const VirtualMidiDevices[];
int IsMidiDeviceVirtualDriver(const KString& name);
// 1 when name is a loopback driver's port whose other direction is open, so that opening this end
// would feed the program's own output back into its input.
int WouldBecomeVirtualMidiLoop(int isInput, const KString& name);
// Translated texts of the loop guard, looked up during static start-up: not for use by other
// files' static initialisers, which may run before them.
extern const KString SF_WouldBecomeVirtualLoop; // "Opening \"%s\" would create ..." (%s: name)
extern const KString SUnspecifiedError;

// 1 when a and b are equal once both are lower case and without space characters.
int EqualMidiDeviceName(const KString& a, const KString& b);

} // namespace Vn
