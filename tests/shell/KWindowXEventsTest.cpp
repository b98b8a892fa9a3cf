// X events reach the main window even when Xlib, not the connection, holds them. Needs an X server
// (the test command provides one); skipped without a display.
#include "KContentBase.h"
#include "KWindow.h"
#include "RecordingPanel.h"
#include "ShellTestSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xlib.h>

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
        w.init("");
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
