#pragma once

#include "KString.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Vn
{
class TIniFile;
}

// The program's life around its window: the settings file and the MIDI layer. Made before the
// window's panel and deleted after it, so a panel never starts or stops the MIDI layer itself.
//
// Construction creates the MIDI manager with its settings sections switched on and finds the
// settings file (beside the executable when one is there, else in the settings folder). The
// destructor shuts the MIDI layer and every other long-lived object down, in the order they were
// made. No JUCE; message thread only.
class TorvexSession
{
public:
    TorvexSession();
    ~TorvexSession();

    TorvexSession(const TorvexSession&) = delete;
    TorvexSession& operator=(const TorvexSession&) = delete;

    const Vn::KString& getSettingsFilePath() const { return settingsPath; }

    // Reads the settings file (a missing or unreadable one counts as empty) after removing what a
    // writer killed mid-save left beside it; the MIDI sections go to the MIDI manager and the
    // alias manager. The caller reads its own sections from the returned file.
    std::unique_ptr<Vn::TIniFile> readSettings();
    // Reads the file again (keys nobody here knows are kept), lets writeOwn put the caller's
    // sections, adds the MIDI sections and writes it whole. A failure is not reported: this runs
    // as the program ends.
    void writeSettings(const std::function<void(Vn::TIniFile&)>& writeOwn);

    // Looks at the machine's ports and lets the MIDI manager open the remembered output port.
    void startMidi();

    // Sends a dump through the open output port; done(1) when it went out, done(0) when not.
    static void sendDump(const uint8_t* data, int length, const std::function<void(int)>& done);

private:
    Vn::KString settingsPath;
};
