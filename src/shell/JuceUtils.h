#pragma once

#include "KString.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <optional>
#include <string>

namespace Vn
{
class TIniFile;

// The foundation's strings and JUCE's: both hold UTF-8 text, converted unchanged.
KString StringFrom(const juce::String& s);
juce::String JuceStringFrom(const KString& s);
} // namespace Vn

// Something to run later on the message thread (JuceUtils::invokeLater).
class Runnable
{
public:
    virtual ~Runnable() = default;
    virtual void run(void* param, int value) = 0;
};

// One deferred call: runs its runnable once on the message thread, then deletes itself.
class JuceUtilsInternalUpdater : public juce::AsyncUpdater
{
public:
    JuceUtilsInternalUpdater(Runnable* r, void* param, int value);
    void handleAsyncUpdate() override;

private:
    Runnable* runnable;
    void* param;
    int value;
};

// Small helpers the panels share: modal boxes with fixed titles and buttons (all through the
// dialog seam, ModalDialogs.h), the main window's position in the settings file, pictures shipped
// with the program, deferred calls, the command line and component placement.
namespace JuceUtils
{

enum DialogReturnCode
{
    DRC_Cancel = 0,
    DRC_Yes = 1,
    DRC_No = 2,
    DRC_Ok = 3,
    DRC_YesToAll = 4,
    DRC_NoToAll = 5,
    DRC_CancelAll = 6,
};

// ---- message and question boxes (modal, message thread)

// Title "Confirm", question icon, buttons Yes, No, Cancel. True for yes; cancelled (when not null)
// becomes 1 when the box ended with cancel or Escape, else 0.
bool Confirm(const juce::String& message, int* cancelled = nullptr);
// Title "Error", warning icon, one OK button.
void ErrorDlg(const juce::String& message);
// Title "Information", information icon, one OK button.
void FYI(const juce::String& message);
// Title "Confirm": buttons yes, no, then "yes to all", "no to all", "cancel all" as asked, then
// cancel; a check box when checkText is not empty (its final state goes to checked). Asks for the
// user's attention first. Returns the pressed button's code.
DialogReturnCode Confirm(const juce::String& message, const juce::String& checkText, bool& checked,
                         bool yesToAll, bool noToAll, bool cancelAll);
DialogReturnCode Confirm(const juce::String& message, bool yesToAll, bool noToAll, bool cancelAll);
bool ConfirmCheck(const juce::String& message, const juce::String& checkText, bool& checked, int* cancelled);
// Title "Information", one "ok" button and the check box.
void FYICheck(const juce::String& message, const juce::String& checkText, bool& checked);

// ---- the main window's position in the settings file (section "Current")

// The stored position is the top-left corner of the window as the user sees it: of the frame a
// window manager draws around it (border and title bar), or of the window itself without one.
//
// Places c's top-level window from "MainLeft"/"MainTop" by windowBoundsFromIni on mainWorkArea(); a
// negative width or height stands for the window's current one.
void loadWindowPosFromIni(juce::Component* c, Vn::TIniFile& ini, int width, int height);
// The size from "MainWidth"/"MainHeight" (defaults: width and height), then loadWindowPosFromIni.
void loadWindowPosSizeFromIni(juce::Component* c, Vn::TIniFile& ini, int width, int height);
// The frame's x as "MainLeft" and y as "MainTop" (logical pixels) and the scale they were taken at
// as "MainScale"; with saveSize also "MainWidth"/"MainHeight".
void saveWindowPosSizeToIni(juce::Component* c, Vn::TIniFile& ini, bool saveSize);
void saveWindowPosToIni(juce::Component* c, Vn::TIniFile& ini);
// The window's scale as the user wrote it under "Scale" (see WindowScale.h); absent without the
// key. The program never writes it: a user's choice stays as written.
std::optional<std::string> loadWindowScaleFromIni(Vn::TIniFile& ini);
// Whether the stored position was saved at the scale the window has now ("MainScale", 1 when
// absent). At another scale the work area, in logical pixels, is another size: the user never saw
// the window where the stored position now puts it.
enum class StoredAt
{
    ThisScale,
    AnotherScale,
};
// The placement rule itself, for a work area: a stored value of -1000 (none) centres the window
// on that axis; a value that would leave more than a third of the window beyond the left (top)
// edge snaps to the area's start; one that would show less than a third of it before the right
// (bottom) edge pulls the window fully inside; anything else is kept. Integer divisions. A window
// larger than the area on an axis is placed at the area's start instead of centred or pulled
// inside, which would push its start off the screen. A position stored at another scale is
// pulled fully inside the area.
juce::Rectangle<int> windowBoundsFromIni(juce::Rectangle<int> workArea, int storedLeft, int storedTop,
                                         int width, int height, StoredAt storedAt = StoredAt::ThisScale);
// The main monitor's area without system bars. Without a display (no X server) JUCE knows no
// monitor: then a 1024 x 768 area at 0,0 stands in, so placement still gives sane positions.
juce::Rectangle<int> mainWorkArea();

// ---- pictures shipped with the program: the resource folder first, then
// <working folder>/../../../resources. Null when neither has it or it cannot be decoded. Only
// regular files holding a sound PNG of at most PictureCheck::MaxSide pixels a side are decoded
// (see PictureCheck.h); anything else gives null.

// kind 0: a new juce::Image (caller owns); other kinds: a new juce::Drawable (caller owns).
void* loadResourcePicture(juce::String name, int kind);
juce::Image* getImage(const juce::String& name);
juce::Drawable* getDrawable(const juce::String& name);
// Starts decoding the picture name on a thread of its own; the next getImage or getDrawable of it
// takes the result (waiting for it if need be) instead of decoding then. For the picture a window
// needs before it can show: its decoding overlaps the connection to the X server.
void preloadResourcePicture(const juce::String& name);
// The picture of the PNG in the size bytes at data, decoded once by PictureCheck::decodePngInto (no
// decoder of JUCE sees the bytes); an invalid Image when they are not a sound PNG.
juce::Image imageFromPng(const void* data, std::size_t size);

// ---- deferred calls

// Returns at once; r->run(param, value) runs once, later, on the message thread (r may be null).
// r must stay alive until then. Calls run in the order they were made.
void invokeLater(Runnable* r, void* param, int value);
void invokeLater(Runnable* r);

// ---- command line, placement, looks

// Removes a "-psn..." argument (never present on Linux; kept for the command-line rules).
juce::String cutProcessSerialNumberFromCommandLine(const juce::String& commandLine);

juce::Component* center(juce::Component* c, int left, int right, int top, int bottom, int width, int height);
juce::Component* center(juce::Component* c, int left, int right, int top, int bottom);
juce::Component* center(juce::Component* c, juce::Component* relativeTo, int width, int height);
juce::Component* center(juce::Component* c, juce::Component* relativeTo);
juce::Component* centerHorizontally(juce::Component* c, int y, int left, int right, int width, int height);
juce::Component* centerHorizontally(juce::Component* c, int y, int left, int right);
void makeComboBoxTransparent(juce::ComboBox* box, float alpha);
// Message thread only: repaints c and its window at once; false for null c or another thread.
bool immediateRepaint(juce::Component* c);

} // namespace JuceUtils

juce::String JU_getButtonNameForCode(JuceUtils::DialogReturnCode code);
