#pragma once

#include "KString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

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

    // Sends a dump through the open output port, paced at speedPercent of the MIDI wire speed.
    // done(1) once its last byte has left while the port was there all along; done(0) when no
    // port took it, when the port went or was closed before the last byte had left (a send queued
    // behind another included), or when the bytes still had not left kDeliveryGraceMs after their
    // time. done is called later, on the message thread (a timer from CreateTimer), and never once
    // the session is gone.
    void sendDump(const uint8_t* data, int length, int speedPercent, std::function<void(int)> done);
    static constexpr int kDeliveryGraceMs = 2000;

private:
    class PendingSend;

    Vn::KString settingsPath;
    std::vector<std::unique_ptr<PendingSend>> pendingSends;
};
