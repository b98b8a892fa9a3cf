// X events reach the main window even when Xlib, not the connection, holds them, the window sees
// the window manager minimise and restore it, and a late focus notice leaves the focus where a
// click put it or the user moved it to while a dialog's loop returned. Needs an X server
// (the test command provides one); skipped without a display.
#include "KContentBase.h"
#include "KWindow.h"
#include "RecordingPanel.h"
#include "ShellTestSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{

class MainWindow final : public KWindow
{
public:
    explicit MainWindow(std::vector<std::string>& calls) : KWindow("Torvex MIDI 5"), calls(calls) {}
    KContentBase* createContentPanel() override
    {
        auto* p = new RecordingPanel(calls);
        p->setPreferredBounds(420, 310);
        return p;
    }

protected:
    void requestQuit() override {}

private:
    std::vector<std::string>& calls;
};

// JUCE looks the name WM_STATE up, without making it, when it connects: a window manager has made
// it long before on any desktop. Without one (the test's X server) it is made here, before any
// test of this program connects, on a connection kept open for the run: the server forgets the
// names made once its last client has gone.
class WindowManagerNames final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        if (display != nullptr)
            XInternAtom(display, "WM_STATE", False);
    }

    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay(display);
        display = nullptr;
    }

private:
    Display* display = nullptr;
};

const ::testing::Environment* const windowManagerNames =
    ::testing::AddGlobalTestEnvironment(new WindowManagerNames);

} // namespace

// A round trip on the program's connection (here the pointer query JUCE's tooltip window makes
// every 123 ms) reads the events that came before its reply into Xlib's queue; the connection is
// then quiet. Such an event, a close request or the key answering the save question included,
// waited for the next event from the server: the program did not end until the mouse moved. A
// move made by another client stands for them: its ConfigureNotify must reach the window alone.
TEST(KWindowXEventsTest, AnEventXlibHasAlreadyReadIsHandledWithoutWaitingForAnother)
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0 ||
        juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display";
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    std::vector<std::string> calls;
    {
        MainWindow w(calls);
        w.init({});
        ASSERT_TRUE(pumpUntil([&] { return w.isShowing() && !w.isStartPending(); }, 5000));
        pumpMessages(200); // the window's own events of mapping and placing are handled
        juce::ComponentPeer* peer = w.getPeer();
        ASSERT_NE(peer, nullptr);
        const auto xWindow =
            static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
        const juce::Point<int> target(w.getX() + 37, w.getY() + 23);

        XMoveWindow(other, xWindow, target.x, target.y);
        XSync(other, False); // the server has moved it and sent the ConfigureNotify
        juce::Desktop::getMousePosition(); // the round trip that reads it into Xlib's queue

        EXPECT_TRUE(pumpUntil([&] { return w.getPosition() == target; }, 2000))
            << "the window still believes it is at " << w.getX() << "," << w.getY();
    }
    XCloseDisplay(other);
}

// Whether the window is minimised is remembered, not asked of the server at every isShowing(); the
// window manager's change of WM_STATE (here made by another client, as a window manager would)
// must still be seen, both ways, or a restored window would stay "not showing" and never repaint.
TEST(KWindowXEventsTest, TheWindowManagersMinimiseAndRestoreAreSeen)
{
    const char* name = std::getenv("DISPLAY");
    Display* other = name != nullptr && *name != 0 ? XOpenDisplay(nullptr) : nullptr;
    if (other == nullptr)
        GTEST_SKIP() << "needs an X display";
    const Atom wmState = XInternAtom(other, "WM_STATE", False);
    ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
    std::vector<std::string> calls;
    {
        MainWindow w(calls);
        w.init({});
        ASSERT_TRUE(pumpUntil([&] { return w.isShowing() && !w.isStartPending(); }, 5000));
        pumpMessages(200);
        juce::ComponentPeer* peer = w.getPeer();
        ASSERT_NE(peer, nullptr);
        EXPECT_FALSE(peer->isMinimised());
        const auto xWindow =
            static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
        const auto setState = [&](long state)
        {
            const long data[2] = {state, 0}; // the state, and no icon window
            XChangeProperty(other, xWindow, wmState, wmState, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data), 2);
            XSync(other, False);
        };

        setState(IconicState);
        EXPECT_TRUE(pumpUntil([&] { return peer->isMinimised() && !w.isShowing(); }, 2000))
            << "the window did not see that it was minimised";
        setState(NormalState);
        EXPECT_TRUE(pumpUntil([&] { return !peer->isMinimised() && w.isShowing(); }, 2000))
            << "the window did not see that it was restored";
    }
    XCloseDisplay(other);
}

// When another window gives the focus back, the server's FocusIn reaches the program some time
// later. A click handled before it (on a busy machine) focuses the control under it; the late
// notice must leave the focus there, not put it back on the control that had it before the
// window lost it: the next arrow key would go to that one.
TEST(KWindowXEventsTest, AFocusGivenBeforeTheServersFocusNoticeStays)
{
    const char* name = std::getenv("DISPLAY");
    Display* other = name != nullptr && *name != 0 ? XOpenDisplay(nullptr) : nullptr;
    if (other == nullptr)
        GTEST_SKIP() << "needs an X display";
    ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
    std::vector<std::string> calls;
    {
        MainWindow w(calls);
        w.init({});
        ASSERT_TRUE(pumpUntil([&] { return w.isShowing() && !w.isStartPending(); }, 5000));
        juce::TextButton before("before"), clicked("clicked");
        w.getPanel()->addAndMakeVisible(before);
        w.getPanel()->addAndMakeVisible(clicked);
        before.setBounds(10, 10, 80, 24);
        clicked.setBounds(10, 40, 80, 24);
        juce::ComponentPeer* peer = w.getPeer();
        ASSERT_NE(peer, nullptr);
        const auto xWindow =
            static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));

        // The window has the focus, on "before".
        XSetInputFocus(other, xWindow, RevertToParent, CurrentTime);
        XSync(other, False);
        ASSERT_TRUE(pumpUntil([&] { return peer->isFocused(); }, 2000));
        pumpMessages(200);
        before.grabKeyboardFocus();
        ASSERT_TRUE(before.hasKeyboardFocus(false));

        // Another window takes it (a dialog, say), and the program has seen that.
        const ::Window dialog =
            XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 50, 50, 0, 0, 0);
        XMapWindow(other, dialog);
        XSync(other, False);
        ASSERT_TRUE(pumpUntil(
            [&]
            {
                XSetInputFocus(other, dialog, RevertToParent, CurrentTime);
                XSync(other, False);
                return !peer->isFocused() && !before.hasKeyboardFocus(false);
            },
            2000))
            << "the window did not see the focus go";

        // The dialog closes and the server gives the focus back; before the program has read the
        // server's notice of it, a click focuses "clicked".
        XSetInputFocus(other, xWindow, RevertToParent, CurrentTime);
        XDestroyWindow(other, dialog);
        XSync(other, False);
        clicked.grabKeyboardFocus();
        ASSERT_TRUE(clicked.hasKeyboardFocus(false));
        pumpMessages(300); // the notice is handled

        EXPECT_TRUE(clicked.hasKeyboardFocus(false))
            << "the focus moved to "
            << (juce::Component::getCurrentlyFocusedComponent() == nullptr
                    ? std::string("nothing")
                    : juce::Component::getCurrentlyFocusedComponent()->getName().toStdString());
    }
    XCloseDisplay(other);
}

// A dialog's modal loop gives the focus back to the control that had it when the loop began, but
// only once its last dispatch round is over, and that round already handles the user's next
// events. A control the user focused in it (a click, Tab) keeps the focus; one the program
// focused meanwhile gives it back, as before.
TEST(KWindowXEventsTest, AControlTheUserFocusesWhileADialogsLoopReturnsKeepsTheFocus)
{
    const char* name = std::getenv("DISPLAY");
    Display* other = name != nullptr && *name != 0 ? XOpenDisplay(nullptr) : nullptr;
    if (other == nullptr)
        GTEST_SKIP() << "needs an X display";
    struct Case
    {
        const char* what;
        bool byTheUser;
        bool focusStaysOnTheOther;
    };
    for (const Case& c : {Case{"Tab", true, true}, Case{"the program", false, false}})
    {
        std::vector<std::string> calls;
        MainWindow w(calls);
        w.init({});
        ASSERT_TRUE(pumpUntil([&] { return w.isShowing() && !w.isStartPending(); }, 5000));
        juce::TextButton opener("opener"), next("next");
        juce::Component dialog;
        w.getPanel()->addAndMakeVisible(opener);
        w.getPanel()->addAndMakeVisible(next);
        w.getPanel()->addChildComponent(dialog);
        opener.setBounds(10, 10, 80, 24);
        next.setBounds(10, 40, 80, 24);
        dialog.setBounds(100, 10, 100, 100);
        juce::ComponentPeer* peer = w.getPeer();
        ASSERT_NE(peer, nullptr);
        XSetInputFocus(other, static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle())),
                       RevertToParent, CurrentTime);
        XSync(other, False);
        ASSERT_TRUE(pumpUntil([&] { return peer->isFocused(); }, 2000));
        opener.grabKeyboardFocus();
        ASSERT_TRUE(opener.hasKeyboardFocus(false));

        // The dialog ends, and before its loop returns the focus goes to "next".
        dialog.enterModalState(false);
        juce::MessageManager::callAsync(
            [&]
            {
                dialog.exitModalState(0);
                if (c.byTheUser)
                    opener.moveKeyboardFocusToSibling(true);
                else
                    next.grabKeyboardFocus();
            });
        dialog.runModalLoop();

        EXPECT_EQ(c.focusStaysOnTheOther, next.hasKeyboardFocus(false)) << c.what;
        EXPECT_EQ(!c.focusStaysOnTheOther, opener.hasKeyboardFocus(false)) << c.what;
    }
    XCloseDisplay(other);
}
