#pragma once

#include <memory>

// Screen readers on Linux: the program's JUCE windows published over AT-SPI.
//
// JUCE has no accessibility backend on Linux; the program's controls still describe themselves
// through their AccessibilityHandlers. This object reads those handlers for the AT-SPI bridge
// (src/shell/atspi), which lives in the module torvex-atspi.so beside the program (or in
// lib/<multiarch>/torvex-midi5 of the installation) and is loaded by start(). The module publishes the
// windows once the desktop's accessibility is enabled; until then it only waits on the session
// bus: no thread, no timer.
//
// Message thread only. Delete it before the windows go, so that their end is not reported.
class AccessibilityBridge
{
public:
    // Null when NO_AT_BRIDGE=1, when the module is missing (a message says so when it is present
    // but cannot be loaded), or when the session has no message bus.
    static std::unique_ptr<AccessibilityBridge> start();

    ~AccessibilityBridge();

    // True once an assistive technology listens and the windows are published.
    bool isPublished() const;

    class Impl;

private:
    explicit AccessibilityBridge(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};
