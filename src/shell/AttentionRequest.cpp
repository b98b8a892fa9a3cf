#include "AttentionRequest.h"

#include "KMsgQueue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// After JUCE: Xlib's macros (None, Bool, Status …) would clash with JUCE's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{

// An informational request is withdrawn after this long; the pending request is checked at
// the poll interval for the window becoming active.
constexpr juce::uint32 informationalHoldMs = 1000;
constexpr int pollIntervalMs = 100;

// Catches the X errors of the calls made in its scope (a window that has just gone away gives
// BadWindow), instead of letting them reach the process-wide handler. Message thread only.
class XErrorTrap
{
public:
    explicit XErrorTrap(Display* d) : display(d)
    {
        failed = false;
        previous = XSetErrorHandler(onError);
    }
    ~XErrorTrap()
    {
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    static bool failed;

private:
    static int onError(Display*, XErrorEvent*)
    {
        failed = true;
        return 0;
    }
    Display* display;
    XErrorHandler previous;
};
bool XErrorTrap::failed = false;

class AttentionState final : public juce::Timer
{
public:
    explicit AttentionState(std::function<juce::Component*()> window) : mainWindow(std::move(window)) {}

    ~AttentionState() override
    {
        stopTimer();
        if (pending)
            withdraw();
        if (display != nullptr)
            XCloseDisplay(display);
    }

    void request(bool critical)
    {
        juce::ComponentPeer* peer = currentPeer();
        if (peer == nullptr || peer->isFocused() || openDisplay() == nullptr)
            return;
        const auto window = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
        if (pending && window != target)
            withdraw();
        const bool keep = pending && target == window && isCritical;
        target = window;
        isCritical = critical || keep;
        withdrawAt = juce::Time::getMillisecondCounter() + informationalHoldMs;
        if (!mark(true))
        {
            pending = false;
            stopTimer();
            return;
        }
        pending = true;
        startTimer(pollIntervalMs);
    }

    std::function<juce::Component*()> mainWindow;

private:
    juce::ComponentPeer* currentPeer() const
    {
        juce::Component* window = mainWindow ? mainWindow() : nullptr;
        return window != nullptr ? window->getPeer() : nullptr;
    }

    Display* openDisplay()
    {
        if (display == nullptr)
            display = XOpenDisplay(nullptr);
        return display;
    }

    void timerCallback() override
    {
        juce::ComponentPeer* peer = currentPeer();
        if (peer == nullptr
            || static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle())) != target)
        {
            // The window has gone: its request went with it.
            pending = false;
            stopTimer();
            return;
        }
        if (peer->isFocused() || (!isCritical && juce::Time::getMillisecondCounter() >= withdrawAt))
            withdraw();
    }

    void withdraw()
    {
        mark(false);
        pending = false;
        stopTimer();
    }

    // Sets or clears the attention state and the urgency hint of target; false on an X error
    // (the window does not exist any more).
    bool mark(bool on)
    {
        {
            XErrorTrap trap(display);
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, target, &attributes) == 0)
                return false;
            sendStateRequest(attributes.root, on);
            setUrgencyHint(on);
        } // synchronised here: errors of the calls above are known now
        return !XErrorTrap::failed;
    }

    void sendStateRequest(::Window root, bool on)
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.send_event = True;
        event.xclient.display = display;
        event.xclient.window = target;
        event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = on ? 1 : 0; // _NET_WM_STATE_ADD / _NET_WM_STATE_REMOVE
        event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_DEMANDS_ATTENTION", False));
        event.xclient.data.l[2] = 0;
        event.xclient.data.l[3] = 1; // the request comes from a normal application
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }

    void setUrgencyHint(bool on)
    {
        XWMHints hints = {};
        if (XWMHints* current = XGetWMHints(display, target))
        {
            hints = *current;
            XFree(current);
        }
        if (on)
            hints.flags |= XUrgencyHint;
        else
            hints.flags &= ~XUrgencyHint;
        XSetWMHints(display, target, &hints);
    }

    Display* display = nullptr;
    bool pending = false;
    bool isCritical = false;
    ::Window target = 0;
    juce::uint32 withdrawAt = 0;
};

// Message thread only.
std::unique_ptr<AttentionState> state;
Vn::AttentionRequestHandler previousHandler = nullptr;

void requestOnMessageThread(bool critical)
{
    if (state != nullptr)
        state->request(critical);
}

void onAttentionRequest(bool critical)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        requestOnMessageThread(critical);
    else
        juce::MessageManager::callAsync([critical] { requestOnMessageThread(critical); });
}

} // namespace

void installAttentionRequestHandler(std::function<juce::Component*()> mainWindow)
{
    jassert(juce::MessageManager::existsAndIsCurrentThread());
    if (state != nullptr)
    {
        state->mainWindow = std::move(mainWindow);
        return;
    }
    state = std::make_unique<AttentionState>(std::move(mainWindow));
    previousHandler = Vn::SetAttentionRequestHandler(onAttentionRequest);
}

void removeAttentionRequestHandler()
{
    jassert(juce::MessageManager::existsAndIsCurrentThread());
    if (state == nullptr)
        return;
    Vn::SetAttentionRequestHandler(previousHandler);
    previousHandler = nullptr;
    state.reset();
}
