#pragma once

// The writer of the killed-while-saving test and what it writes: two variants, A (0) and B (1),
// of a dump file and of the settings file, each saved through the program's own code
// (TorvexDumpModel::save, TIniFile::WriteToFile).

#include "KString.h"
#include "TIniFile.h"
#include "TorvexDumpModel.h"

#include <string>

namespace SaveLoop
{

// Makes model hold dump variant v: A is the default template, B differs in several programs
// and in the device-wide settings.
void makeDumpModel(Vn::TorvexDumpModel& model, int v);

// Saves settings variant v to path as the editor does at its end: the file is read, the values
// of the current state are set ("Current" keys replaced, the MIDI sections written anew) and
// the whole file is written back. Returns WriteToFile's result. Starting from either variant
// (or no file) this gives the same bytes.
int saveSettings(const Vn::KString& path, int v);

// "" when ini holds exactly the values of settings variant v, otherwise what differs.
std::string settingsMismatch(Vn::TIniFile& ini, int v);

// Saves the dump file and then the settings file, cycles times (forever when negative): the dump
// in variant firstDump, then the other, and so on; the settings file likewise from firstSettings.
// Once ready to save it writes one byte to readyFd (when not negative). Returns 0 after the
// cycles; prints the reason and returns 3 when a save fails.
int runSaveLoop(const Vn::KString& dumpPath, const Vn::KString& settingsPath, int firstDump, int firstSettings,
                long cycles, int readyFd);

} // namespace SaveLoop
