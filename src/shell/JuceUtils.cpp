#include "JuceUtils.h"

#include "AppPaths.h"
#include "KAlertWindowInfo.h"
#include "KMsgQueue.h"
#include "ModalDialogs.h"
#include "PictureCheck.h"
#include "TIniFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace Vn
{

KString StringFrom(const juce::String& s)
{
    return KString(s.toRawUTF8());
}

juce::String JuceStringFrom(const KString& s)
{
    return juce::String::fromUTF8(s.c_str(), s.length());
}

} // namespace Vn

JuceUtilsInternalUpdater::JuceUtilsInternalUpdater(Runnable* r, void* p, int v)
    : runnable(r), param(p), value(v)
{
}

// The updater owns itself: invokeLater creates it with new and keeps no pointer, so this one run
// must end in the delete. The runnable is not owned and has to live until now; it may delete
// itself in run, since nothing touches it afterwards.
void JuceUtilsInternalUpdater::handleAsyncUpdate()
{
    if (runnable != nullptr)
        runnable->run(param, value);
    delete this;
}

namespace JuceUtils
{

namespace
{

// JUCE's own yes/no/cancel and ok boxes: the same texts, results and keys.
AlertBox standardBox(const juce::String& title, const juce::String& message, AlertBox::Icon icon,
                     bool yesNoCancel)
{
    AlertBox box;
    box.title = title;
    box.message = message;
    box.icon = icon;
    if (yesNoCancel)
    {
        // The three lists run in parallel: the first button gives 1 and answers to y, the last
        // gives 0 and answers to Escape. Confirm depends on these numbers.
        box.buttons = {TRANS("Yes"), TRANS("No"), TRANS("Cancel")};
        box.results = {1, 2, 0};
        box.keys = {"y", "n", "escape"};
    }
    else
    {
        box.buttons = {TRANS("OK")};
        box.results = {0};
        box.keys = {"escape return"};
    }
    return box;
}

} // namespace

bool Confirm(const juce::String& message, int* cancelled)
{
    AlertBox box = standardBox("Confirm", message, AlertBox::Icon::Question, true);
    const int result = getModalDialogs().showAlert(box);
    // No (2) and Cancel (0) both make the function return false; only this flag tells them apart.
    if (cancelled != nullptr)
        *cancelled = result == 0 ? 1 : 0;
    return result == 1;
}

void ErrorDlg(const juce::String& message)
{
    AlertBox box = standardBox("Error", message, AlertBox::Icon::Warning, false);
    getModalDialogs().showAlert(box);
}

void FYI(const juce::String& message)
{
    AlertBox box = standardBox("Information", message, AlertBox::Icon::Info, false);
    getModalDialogs().showAlert(box);
}

void invokeLater(Runnable* r, void* param, int value)
{
    (new JuceUtilsInternalUpdater(r, param, value))->triggerAsyncUpdate();
}

void invokeLater(Runnable* r)
{
    invokeLater(r, nullptr, 0);
}

// ---- multi-button confirmations

DialogReturnCode Confirm(const juce::String& message, const juce::String& checkText, bool& checked,
                         bool yesToAll, bool noToAll, bool cancelAll)
{
    // The codes in button order; the cancel button is always last.
    juce::Array<DialogReturnCode> codes{DRC_Yes, DRC_No};
    if (yesToAll)
        codes.add(DRC_YesToAll);
    if (noToAll)
        codes.add(DRC_NoToAll);
    if (cancelAll)
        codes.add(DRC_CancelAll);
    codes.add(DRC_Cancel);

    KAlertWindowInfo info;
    info.title = "Confirm";
    info.message = message;
    info.iconType = juce::MessageBoxIconType::QuestionIcon;
    // At most six: yes, no, the three optional ones and cancel. info.buttons must have room for
    // them.
    info.numButtons = codes.size();
    for (int i = 0; i < codes.size(); ++i)
        info.buttons[i] = JU_getButtonNameForCode(codes[i]);
    info.checkText = checkText;
    info.checked = checked;

    Vn::bounceApplicationIcon(true);
    // From another thread this blocks until the message thread has shown the box and it closed.
    void* answer = juce::MessageManager::getInstance()->callFunctionOnMessageThread(
        &KAlertWindowInfo::showCallback, &info);
    // The callback's number travels inside the pointer value itself, so nothing is dereferenced or
    // freed. A null answer reads as 0 and ends as DRC_Cancel.
    const int result = static_cast<int>(reinterpret_cast<juce::pointer_sized_int>(answer));

    // The tick is handed back even when the user cancelled; without a check text the caller's
    // variable stays as it was.
    if (checkText.isNotEmpty())
        checked = info.checked;
    // Result k (1 and up) is the k-th button; 0 is the last button or Escape.
    if (result >= 1 && result < codes.size())
        return codes[result - 1];
    // Reached for 0 and for the last button. With yes, no, yes to all and cancel there are 4
    // codes: result 3 gives codes[2], yes to all, while 4 fails the test above and lands here.
    return DRC_Cancel;
}

DialogReturnCode Confirm(const juce::String& message, bool yesToAll, bool noToAll, bool cancelAll)
{
    // Only gives the reference parameter something to bind to; the empty check text keeps it from
    // being written.
    bool unused = false;
    return Confirm(message, juce::String(), unused, yesToAll, noToAll, cancelAll);
}

bool ConfirmCheck(const juce::String& message, const juce::String& checkText, bool& checked, int* cancelled)
{
    const DialogReturnCode code = Confirm(message, checkText, checked, false, false, false);
    if (cancelled != nullptr)
        *cancelled = code == DRC_Cancel ? 1 : 0;
    return code == DRC_Yes;
}

void FYICheck(const juce::String& message, const juce::String& checkText, bool& checked)
{
    KAlertWindowInfo info;
    info.title = "Information";
    info.message = message;
    info.iconType = juce::MessageBoxIconType::InfoIcon;
    info.numButtons = 1;
    info.buttons[0] = JU_getButtonNameForCode(DRC_Ok);
    info.checkText = checkText;
    info.checked = checked;
    // The call returns after the box has closed, so info can live on the stack and its tick is
    // final when read below. A caller on another thread must not hold a lock that the message
    // thread needs, or both wait forever.
    juce::MessageManager::getInstance()->callFunctionOnMessageThread(&KAlertWindowInfo::showCallback, &info);
    checked = info.checked;
}

// ---- the main window's position

namespace
{

const char* const kSection = "Current";
// Handed back by ReadInteger for a missing key. A coordinate stored as exactly -1000 counts as
// missing too and gets the window centred.
constexpr int kNoPosition = -1000;

// One axis of windowBoundsFromIni.
int placeOnAxis(int stored, int areaStart, int areaSize, int size, JuceUtils::StoredAt storedAt)
{
    // A window larger than the area cannot be centred or pulled inside: it starts at the area's
    // start, so that its title bar and first controls stay on the screen.
    if (stored == kNoPosition)
        return std::max(areaStart, areaStart + areaSize / 2 - size / 2);
    // A position from another scale is pulled wholly inside: with an area from 0 to 1000 and a
    // size of 400, a stored 800 becomes 600.
    if (storedAt == JuceUtils::StoredAt::AnotherScale)
        return std::max(areaStart, std::min(stored, areaStart + areaSize - size));
    // At the same scale a window may hang over either edge by up to a third of its size. With size
    // 300 and an area starting at 0, -100 is kept and -101 becomes 0.
    if (stored < areaStart - size / 3)
        return areaStart;
    // The far edge in numbers: for size 300 in an area from 0 to 1000, 900 is kept, while 901
    // becomes 700, where the window just fits.
    if (stored > areaStart + areaSize - size / 3)
        return std::max(areaStart, areaStart + areaSize - size);
    return stored;
}

double currentWindowScale()
{
    return juce::Desktop::getInstance().getGlobalScaleFactor();
}

juce::Component* topLevelOf(juce::Component* c)
{
    return c != nullptr ? c->getTopLevelComponent() : nullptr;
}

// The frame a window manager put around the window (border and title bar), in the window's own
// logical pixels; none without a window manager, before the window is on the screen, or before
// the window manager has said (_NET_FRAME_EXTENTS). JUCE gives the frame in the display's
// pixels: at a window scale other than 1 it is divided by that scale, as the window's own
// position is.
juce::BorderSize<int> frameOf(juce::Component* window)
{
    if (const juce::ComponentPeer* peer = window->getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
        {
            const double scale = currentWindowScale();
            const auto logical = [scale](int pixels) { return juce::roundToInt(pixels / scale); };
            return {logical(frame->getTop()), logical(frame->getLeft()), logical(frame->getBottom()),
                    logical(frame->getRight())};
        }
    return {};
}

// The frame's outer corner in the window's logical pixels: the window's corner less the frame,
// taken in the display's pixels and divided by the scale once. (The window's own position in
// logical pixels is already rounded: at scale 2 a client area at an odd pixel is half a logical
// pixel off, and with the frame rounded too the corner could be a whole logical pixel off.)
juce::Point<int> frameCornerOf(juce::Component* window)
{
    if (const juce::ComponentPeer* peer = window->getPeer())
    {
        const auto known = peer->getFrameSizeIfPresent();
        const juce::BorderSize<int> frame = known ? *known : juce::BorderSize<int>();
        const juce::Point<int> corner =
            peer->getBounds().getPosition() - juce::Point<int>(frame.getLeft(), frame.getTop());
        const double scale = currentWindowScale();
        return {juce::roundToInt(corner.x / scale), juce::roundToInt(corner.y / scale)};
    }
    return window->getPosition();
}

} // namespace

juce::Rectangle<int> windowBoundsFromIni(juce::Rectangle<int> workArea, int storedLeft, int storedTop,
                                         int width, int height, StoredAt storedAt)
{
    // The axes are independent: a missing left centres the window horizontally while a stored top
    // still counts.
    return {placeOnAxis(storedLeft, workArea.getX(), workArea.getWidth(), width, storedAt),
            placeOnAxis(storedTop, workArea.getY(), workArea.getHeight(), height, storedAt), width, height};
}

juce::Rectangle<int> mainWorkArea()
{
    // These areas are in logical pixels and change with the global scale factor, so the scale must
    // be set before a window is placed by them.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->totalArea.getIntersection(display->userArea);
    return {0, 0, 1024, 768};
}

void loadWindowPosFromIni(juce::Component* c, Vn::TIniFile& ini, int width, int height)
{
    juce::Component* window = topLevelOf(c);
    if (window == nullptr)
        return;
    if (width < 0)
        width = window->getWidth();
    if (height < 0)
        height = window->getHeight();
    const int left = ini.ReadInteger(kSection, "MainLeft", kNoPosition);
    const int top = ini.ReadInteger(kSection, "MainTop", kNoPosition);
    // Files written before the scale was stored were written at scale 1.
    const double storedScale =
        juce::String(ini.ReadString(kSection, "MainScale", "1").c_str()).getDoubleValue();
    const StoredAt storedAt =
        std::abs(storedScale - currentWindowScale()) < 0.001 ? StoredAt::ThisScale : StoredAt::AnotherScale;
    // The stored position is the frame's. A window not yet on the screen is placed by it as it
    // is: X asks the window manager to put the frame's corner there (the default gravity). One
    // already framed is placed by its client area, which lies inside the frame.
    const juce::Rectangle<int> frame = windowBoundsFromIni(mainWorkArea(), left, top, width, height, storedAt);
    const juce::BorderSize<int> extents = frameOf(window);
    window->setBounds(frame.translated(extents.getLeft(), extents.getTop()));
}

void loadWindowPosSizeFromIni(juce::Component* c, Vn::TIniFile& ini, int width, int height)
{
    // The arguments are only defaults for missing keys. A default of -1 passes through and makes
    // loadWindowPosFromIni keep the current width.
    const int w = ini.ReadInteger(kSection, "MainWidth", width);
    const int h = ini.ReadInteger(kSection, "MainHeight", height);
    loadWindowPosFromIni(c, ini, w, h);
}

void saveWindowPosSizeToIni(juce::Component* c, Vn::TIniFile& ini, bool saveSize)
{
    juce::Component* window = topLevelOf(c);
    if (window == nullptr)
        return;
    // The frame's corner, not the client area's: placed there again, the window comes back to
    // the same place under a window manager (the client area would move down by the title bar
    // and right by the border at every start).
    const juce::Point<int> corner = frameCornerOf(window);
    ini.WriteInteger(kSection, "MainLeft", corner.x);
    ini.WriteInteger(kSection, "MainTop", corner.y);
    ini.WriteString(kSection, "MainScale", juce::String(currentWindowScale()).toStdString().c_str());
    if (saveSize)
    {
        ini.WriteInteger(kSection, "MainWidth", window->getWidth());
        ini.WriteInteger(kSection, "MainHeight", window->getHeight());
    }
}

void saveWindowPosToIni(juce::Component* c, Vn::TIniFile& ini)
{
    saveWindowPosSizeToIni(c, ini, false);
}

std::optional<std::string> loadWindowScaleFromIni(Vn::TIniFile& ini)
{
    // An absent key means no choice was made. An existing one is returned as it stands, unparsed,
    // even when its text is unusable.
    if (!ini.ValueExists(kSection, "Scale"))
        return std::nullopt;
    return std::string(ini.ReadString(kSection, "Scale", "").c_str());
}

// ---- pictures

namespace
{

// Pictures being decoded ahead of their use (preloadResourcePicture), by name.
std::mutex preloadLock;
// Entries leave only through takePreloaded, so a picture preloaded but never loaded stays in
// memory. Destroying the last future of a std::async task waits for that task.
std::map<juce::String, std::shared_future<juce::Image>> preloaded;

std::optional<juce::Image> takePreloaded(const juce::String& name)
{
    std::shared_future<juce::Image> pending;
    {
        const std::lock_guard<std::mutex> lock(preloadLock);
        const auto it = preloaded.find(name);
        if (it == preloaded.end())
            return std::nullopt;
        // Copy before erasing: otherwise the erase could drop the last reference to a running task
        // and wait for it with the lock held.
        pending = it->second;
        preloaded.erase(it);
    }
    // Waits, outside the lock, for a decode still running, so other names can be preloaded or
    // taken meanwhile. An exception thrown in the task comes out here.
    return pending.get();
}

// Runs on the caller's thread or on a preload's worker thread. Failures to find, read or decode
// the file give an invalid image.
juce::Image decodeResourcePicture(const juce::String& name)
{
    juce::File file(Vn::JuceStringFrom(AppPaths::getResourceFolder()) + "/" + name);
    if (!file.existsAsFile())
        file = juce::File(juce::File::getCurrentWorkingDirectory().getFullPathName() +
                          "/../../../resources/" + name);
    if (!file.existsAsFile())
        return {};

    // Read once, checked and decoded by PictureCheck (JUCE's decoders here crash on a damaged
    // file). Only a regular file: reading a pipe could wait forever.
    std::error_code error;
    // The overload with an error code reports a failed lookup as false instead of throwing. The
    // size is tested before loading, so an oversized file is never read into memory.
    if (!std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error) ||
        file.getSize() > PictureCheck::MaxFileSize)
        return {};
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return {};
    return imageFromPng(bytes.getData(), bytes.getSize());
}

} // namespace

void preloadResourcePicture(const juce::String& name)
{
    const std::lock_guard<std::mutex> lock(preloadLock);
    // Test and insertion share one lock, so two requests for a name start one decode. Once the
    // picture has been taken, a new request decodes it again.
    if (preloaded.count(name) == 0)
        preloaded.emplace(name, std::async(std::launch::async, decodeResourcePicture, name).share());
}

// The caller owns the result and must cast it to the type that kind selects: juce::Image for 0, a
// drawable for any other value. Null means there is no usable picture.
void* loadResourcePicture(juce::String name, int kind)
{
    // Copies of a juce::Image share their pixels. Because the entry has left the table, no later
    // load can get the same ones. A preload that failed still counts as ready and gives null
    // without a second try.
    std::optional<juce::Image> ready = takePreloaded(name);
    const juce::Image image = ready ? *ready : decodeResourcePicture(name);
    if (!image.isValid())
        return nullptr;
    if (kind == 0)
        return new juce::Image(image); // a picture of its own: the caller may draw into it
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage(image);
    return drawable.release();
}

juce::Image imageFromPng(const void* data, std::size_t size)
{
    // libpng writes straight into the picture's memory, in JUCE's byte order (blue, green, red,
    // alpha); only alpha still has to be premultiplied.
    juce::Image image;
    // Filled in by the callback, since the size is known only once decoding has begun; it has to
    // stay open until the alpha pass is done.
    std::optional<juce::Image::BitmapData> out;
    const bool decoded = PictureCheck::decodePngInto(
        data, size,
        [&](int width, int height, bool alpha, std::size_t& stride) -> std::uint8_t*
        {
            // The pixels are not cleared first, as the decoder is to fill them; after a failed
            // decode the image is dropped.
            image = juce::Image(alpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
            out.emplace(image, juce::Image::BitmapData::writeOnly);
            // The decoder's layout must match JUCE's: 4 or 3 bytes a pixel, rows running downwards
            // and at least as long as the stride passed in. A 15-byte row that JUCE pads to 16 is
            // accepted, and the decoder is told 16.
            if (out->pixelStride != (alpha ? 4 : 3) || out->lineStride < 0 ||
                static_cast<std::size_t>(out->lineStride) < stride)
                return nullptr;
            stride = static_cast<std::size_t>(out->lineStride);
            return out->data;
        });
    if (!decoded)
        return {};
    // JUCE's ARGB pixels hold colours already multiplied by alpha: 200 at alpha 128 becomes about
    // 100. RGB pictures need no such pass.
    if (image.hasAlphaChannel())
        for (int y = 0; y < out->height; ++y)
            for (int x = 0; x < out->width; ++x)
                reinterpret_cast<juce::PixelARGB*>(out->getPixelPointer(x, y))->premultiply();
    // Ends the pixel access before the image is handed out.
    out.reset();
    return image;
}

juce::Image* getImage(const juce::String& name)
{
    return static_cast<juce::Image*>(loadResourcePicture(name, 0));
}

juce::Drawable* getDrawable(const juce::String& name)
{
    return static_cast<juce::Drawable*>(loadResourcePicture(name, 1));
}

// ---- command line

juce::String cutProcessSerialNumberFromCommandLine(const juce::String& commandLine)
{
    const int start = commandLine.indexOf("-psn");
    if (start < 0)
        return commandLine;
    // The part before the argument, less the separator in front of it.
    juce::String result = commandLine.substring(0, start).dropLastCharacters(1);
    // The rest keeps its leading space, which replaces the separator dropped above: "a -psn_0_1 b"
    // becomes "a b". With nothing after the argument, only the front part remains.
    const int space = commandLine.indexOfChar(start, ' ');
    if (space >= 0)
        result += commandLine.substring(space);
    return result;
}

// ---- placement and looks

juce::Component* center(juce::Component* c, int left, int right, int top, int bottom, int width, int height)
{
    if (c == nullptr)
        return c;
    if (width < 0)
        width = c->getWidth();
    if (height < 0)
        height = c->getHeight();
    const int x = left + (right - left) / 2 - width / 2;
    const int y = top + (bottom - top) / 2 - height / 2;
    // Clamping keeps the top left corner reachable: a width of 300 centred between 0 and 100 would
    // start at -100 and starts at 0 instead.
    c->setBounds(juce::jmax(0, x), juce::jmax(0, y), width, height);
    return c;
}

juce::Component* center(juce::Component* c, int left, int right, int top, int bottom)
{
    return center(c, left, right, top, bottom, -1, -1);
}

juce::Component* center(juce::Component* c, juce::Component* relativeTo, int width, int height)
{
    if (relativeTo == nullptr)
        return c;
    // These bounds are relative to relativeTo's parent, so the result is centred on it only if c
    // is placed in the same coordinate space.
    const juce::Rectangle<int> r = relativeTo->getBounds();
    return center(c, r.getX(), r.getRight(), r.getY(), r.getBottom(), width, height);
}

juce::Component* center(juce::Component* c, juce::Component* relativeTo)
{
    return center(c, relativeTo, -1, -1);
}

juce::Component* centerHorizontally(juce::Component* c, int y, int left, int right, int width, int height)
{
    if (c == nullptr)
        return c;
    if (width < 0)
        width = c->getWidth();
    if (height < 0)
        height = c->getHeight();
    // Unlike center, this does not clamp: a component wider than the range starts left of it,
    // possibly at a negative x.
    c->setBounds(left + (right - left) / 2 - width / 2, y, width, height);
    return c;
}

juce::Component* centerHorizontally(juce::Component* c, int y, int left, int right)
{
    return centerHorizontally(c, y, left, right, -1, -1);
}

void makeComboBoxTransparent(juce::ComboBox* box, float alpha)
{
    if (box == nullptr)
        return;
    // withAlpha replaces the alpha, so repeated calls do not add up. setColour fixes the colour on
    // the box, which then no longer follows its look and feel for these three.
    for (const int id : {juce::ComboBox::backgroundColourId, juce::ComboBox::outlineColourId,
                         juce::ComboBox::buttonColourId})
        box->setColour(id, box->findColour(id).withAlpha(alpha));
}

bool immediateRepaint(juce::Component* c)
{
    // Components may be touched only on the message thread; elsewhere the request is refused, not
    // queued.
    if (c == nullptr || !juce::MessageManager::existsAndIsCurrentThread())
        return false;
    c->repaint();
    // A component that is in no window has no peer: it is only marked for repainting, and the
    // result is still true.
    if (juce::ComponentPeer* peer = c->getPeer())
        peer->performAnyPendingRepaintsNow();
    // Holds up the message thread for about a millisecond a call, which adds up in a loop.
    juce::Thread::sleep(1);
    return true;
}

} // namespace JuceUtils

juce::String JU_getButtonNameForCode(JuceUtils::DialogReturnCode code)
{
    switch (code)
    {
    case JuceUtils::DRC_Cancel:
        return "cancel";
    case JuceUtils::DRC_Yes:
        return "yes";
    case JuceUtils::DRC_No:
        return "no";
    case JuceUtils::DRC_Ok:
        return "ok";
    case JuceUtils::DRC_YesToAll:
        return "yes to all";
    case JuceUtils::DRC_NoToAll:
        return "no to all";
    case JuceUtils::DRC_CancelAll:
        return "cancel all";
    }
    // Reached only by a value outside the cases above, which gets an empty label.
    return {};
}
