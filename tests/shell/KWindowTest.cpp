// The main window's life cycle. These tests make a real window, so they need an X server (the
// test command provides one); without a display they are skipped.
#include "KContentBase.h"
#include "KWindow.h"
#include "RecordingPanel.h"
#include "ShellTestSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Drives a window derived from KWindow through init, start, close and destruction, and judges it
// by two traces: the list of calls its panel writes and the number of quit requests. Each test
// prepares the panel through a callback before init uses it, so a refusal or a failure is in place
// from the start. The list is declared before the window and so outlives it, which lets the panel
// write to it until it is deleted.
bool haveDisplay()
{
    return std::getenv("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

class Window final : public KWindow
{
public:
    Window(std::vector<std::string>& calls, std::function<void(RecordingPanel&)> setUp)
        : KWindow("Torvex MIDI 5"), calls(calls), setUp(std::move(setUp))
    {
    }
    // The callback runs last, so it can override what is set here, and before init has the panel,
    // so flags such as failCreate work from the first step. An empty callback, as {} gives, is
    // skipped.
    KContentBase* createContentPanel() override
    {
        auto* p = new RecordingPanel(calls);
        p->setPreferredBounds(420, 310);
        if (setUp)
            setUp(*p);
        return p;
    }
    int quitRequests = 0;

protected:
    // Counts instead of ending the program, so a test can go on and tell one request from none or
    // two.
    void requestQuit() override { ++quitRequests; }

private:
    std::vector<std::string>& calls;
    std::function<void(RecordingPanel&)> setUp;
};

} // namespace

TEST(KWindowTest, InitRunsThePanelLifeCycleAndStartsItAfterTheWindowShows)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs an X display";
    // Outside the inner block, because the last entries are written while the window is destroyed
    // and are read after it.
    std::vector<std::string> calls;
    {
        Window w(calls, {});
        EXPECT_EQ(KWindow::getInstance(), &w);
        w.init({"live set.syx", "-x"});
        EXPECT_EQ(calls, (std::vector<std::string>{"createComponents", "enableButtons", "init live set.syx|-x"}));
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.isStartPending());
        EXPECT_EQ(w.getContentComponent()->getWidth(), 420);
        EXPECT_EQ(w.getContentComponent()->getHeight(), 310);
        EXPECT_FALSE(w.isResizable());
        // The start needs the message loop: init only leaves it pending. Fatal on a timeout, as
        // the checks below need a started panel.
        ASSERT_TRUE(pumpUntil([&] { return !w.isStartPending(); }, 5000));
        pumpMessages(50);
        // Skips the three entries init made. The extra pumping before it gives a second start time
        // to show up as a surplus entry.
        EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.end()),
                  (std::vector<std::string>{"start", "enableButtons"}));
        EXPECT_TRUE(w.getPanel()->isStarted());

        w.closeButtonPressed();
        EXPECT_EQ(w.quitRequests, 1);
    }
    EXPECT_EQ(KWindow::getInstance(), nullptr);
    // The panel is closed, then deleted with the window.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"canQuit", "close", "panel gone"}));
}

TEST(KWindowTest, APanelThatRefusesToQuitKeepsTheProgramRunning)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs an X display";
    std::vector<std::string> calls;
    Window w(calls, [](RecordingPanel& p) { p.agreeToQuit = false; });
    w.init({});
    w.closeButtonPressed();
    EXPECT_EQ(w.quitRequests, 0);
    // Being the last entry, "canQuit" also shows that no "close" followed the refusal.
    EXPECT_EQ(calls.back(), "canQuit");
}

TEST(KWindowTest, APanelInitReturningFalseQuitsWithoutShowingTheWindow)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs an X display";
    std::vector<std::string> calls;
    Window w(calls, [](RecordingPanel& p) { p.initResult = false; });
    w.init({});
    // No messages are pumped here, so the request must come from within init.
    EXPECT_EQ(w.quitRequests, 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isStartPending());
}

TEST(KWindowTest, AnExceptionDuringInitShowsTheFatalErrorBoxAndQuits)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs an X display";
    ScriptedDialogs dialogs;
    // Queued before init, since the box is shown during that call.
    dialogs.answer("OK");
    std::vector<std::string> calls;
    Window w(calls, [](RecordingPanel& p) { p.failCreate = true; });
    w.init({});
    // Fatal, because shown[0] below needs an entry to exist.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "Fatal Error");
    EXPECT_EQ(dialogs.shown[0].message,
              "The following error occurred:\nno MIDI today\nThis program will close now.");
    EXPECT_EQ(w.quitRequests, 1);
    EXPECT_FALSE(w.isStartPending());
}
