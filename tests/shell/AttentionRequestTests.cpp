// Vn::bounceApplicationIcon under X: the urgency hint of the main window and the EWMH request
// sent to the root window. Needs an X server (Xvfb without a window manager will do): the tests
// skip when DISPLAY is unset or cannot be opened. The test's own display connection reads the
// hints and, where a test says so, plays the window manager to see the client messages.
#include "AttentionRequest.h"
#include "KMsgQueue.h"
#include "ShellTestSupport.h"

#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{

class AttentionRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == 0)
            GTEST_SKIP() << "DISPLAY is not set: these tests need an X server (Xvfb will do)";
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            GTEST_SKIP() << "cannot open the X display " << name;
        // As a standalone JUCE program does: X errors (JUCE asks for atoms that a display without
        // a window manager lacks) are not fatal.
        previousErrorHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

        window = std::make_unique<juce::DocumentWindow>("Attention", juce::Colours::grey, 0, true);
        window->setBounds(100, 100, 240, 120);
        window->setVisible(true);
        ASSERT_NE(window->getPeer(), nullptr);
        xWindow = static_cast<Window>(reinterpret_cast<juce::pointer_sized_uint>(window->getPeer()->getNativeHandle()));
        ASSERT_TRUE(pumpUntil([this] {
            XWindowAttributes a;
            return XGetWindowAttributes(display, xWindow, &a) != 0 && a.map_state == IsViewable;
        }, 5000));
        focus(PointerRoot); // the window is not active
        installAttentionRequestHandler([this] { return window.get(); });
    }

    void TearDown() override
    {
        removeAttentionRequestHandler();
        window.reset();
        if (display != nullptr)
        {
            XCloseDisplay(display);
            display = nullptr;
            XSetErrorHandler(previousErrorHandler);
        }
    }

    void focus(Window w)
    {
        XSetInputFocus(display, w, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
    }

    bool urgent()
    {
        XWMHints* hints = XGetWMHints(display, xWindow);
        const bool on = hints != nullptr && (hints->flags & XUrgencyHint) != 0;
        if (hints != nullptr)
            XFree(hints);
        return on;
    }

    // Takes the window manager's place on the root window, so that the requests addressed to it
    // come to this connection. Only possible while no window manager runs.
    bool actAsWindowManager()
    {
        static bool refused;
        refused = false;
        const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) -> int {
            refused = true;
            return 0;
        });
        XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask);
        XSync(display, False);
        XSetErrorHandler(previous);
        return !refused;
    }

    struct StateRequest
    {
        Window window;
        long action; // 1 add, 0 remove
        Atom property;
    };

    // Collects the _NET_WM_STATE requests that arrived at the root window.
    void collectStateRequests()
    {
        const Atom wmState = XInternAtom(display, "_NET_WM_STATE", False);
        while (XPending(display) > 0)
        {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == ClientMessage && e.xclient.message_type == wmState)
                requests.push_back({e.xclient.window, e.xclient.data.l[0], static_cast<Atom>(e.xclient.data.l[1])});
        }
    }

    Display* display = nullptr;
    XErrorHandler previousErrorHandler = nullptr;
    std::unique_ptr<juce::DocumentWindow> window;
    Window xWindow = 0;
    std::vector<StateRequest> requests;
};

} // namespace

TEST_F(AttentionRequestTest, CriticalRequestStaysUntilTheWindowIsActive)
{
    ASSERT_TRUE(actAsWindowManager()) << "a window manager runs on this display";
    const Atom demandsAttention = XInternAtom(display, "_NET_WM_STATE_DEMANDS_ATTENTION", False);

    Vn::bounceApplicationIcon(true);
    EXPECT_TRUE(pumpUntil([this] { return urgent(); }, 5000));
    EXPECT_TRUE(pumpUntil([&] {
        collectStateRequests();
        return !requests.empty();
    }, 5000));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].window, xWindow);
    EXPECT_EQ(requests[0].action, 1);
    EXPECT_EQ(requests[0].property, demandsAttention);

    // Past the time an informational request lasts, it is still there.
    pumpMessages(1500);
    EXPECT_TRUE(urgent());

    focus(xWindow);
    EXPECT_TRUE(pumpUntil([this] { return !urgent(); }, 5000));
    EXPECT_TRUE(pumpUntil([&] {
        collectStateRequests();
        return requests.size() == 2;
    }, 5000));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].action, 0);
    XSelectInput(display, DefaultRootWindow(display), 0);
}

TEST_F(AttentionRequestTest, InformationalRequestIsWithdrawnWithoutActivation)
{
    Vn::bounceApplicationIcon(false);
    EXPECT_TRUE(urgent());
    EXPECT_TRUE(pumpUntil([this] { return !urgent(); }, 5000));
}

TEST_F(AttentionRequestTest, RequestFromAnotherThreadIsMadeOnTheMessageThread)
{
    std::thread([] { Vn::bounceApplicationIcon(true); }).join();
    EXPECT_FALSE(urgent()); // posted, not yet run
    EXPECT_TRUE(pumpUntil([this] { return urgent(); }, 5000));
}

TEST_F(AttentionRequestTest, NothingWhenActiveWithoutAWindowOrWhenRemoved)
{
    focus(xWindow);
    Vn::bounceApplicationIcon(true);
    pumpMessages(20);
    EXPECT_FALSE(urgent()) << "the window is active";
    focus(PointerRoot);

    juce::Component offDesktop;
    juce::Component* target = nullptr;
    installAttentionRequestHandler([&] { return target; });
    Vn::bounceApplicationIcon(true);
    target = &offDesktop;
    Vn::bounceApplicationIcon(true);
    pumpMessages(20);
    EXPECT_FALSE(urgent()) << "no window, or one without a native window";

    installAttentionRequestHandler([this] { return window.get(); });
    removeAttentionRequestHandler();
    Vn::bounceApplicationIcon(true);
    pumpMessages(20);
    EXPECT_FALSE(urgent()) << "removed";
}
