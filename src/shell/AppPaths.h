#pragma once

#include "KString.h"

// Where the program finds its files. One rule each, used by every caller:
// - the program file: the running executable ("Torvex MIDI 5");
// - the resource folder: <folder of the executable>/resources when that folder exists (build
//   tree, portable copies), otherwise <folder of the executable>/../share/torvex-midi5 (installed);
// - the settings file: "Torvex MIDI 5.kvps" beside the executable when a file of that name is
//   there, otherwise in the settings folder ~/.Torvex Halden.
namespace AppPaths
{

// The running executable's full path.
Vn::KString getApplicationFile();
// The resource folder, without a trailing "/". It may not exist (a broken install).
Vn::KString getResourceFolder();
// The same rule for any executable path (tests).
Vn::KString resourceFolderFor(const Vn::KString& executable);
// The settings file for the running executable.
Vn::KString getSettingsFilePath();
// The same rule for any executable path and settings folder (tests).
Vn::KString settingsFilePathFor(const Vn::KString& executable, const Vn::KString& settingsFolder);

} // namespace AppPaths
