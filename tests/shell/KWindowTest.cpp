// The main window's life cycle. These tests make a real window, so they need an X server (the
// test command provides one); without a display they are skipped.
#include "KContentBase.h"
#include "KWindow.h"
#include "ShellTestSupport.h"

#include "Exception.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

bool haveDisplay()
{
    return std::getenv("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

class Panel final : public KContentBase
{
public:
    explicit Panel(std::vector<std::string>& calls) : calls(calls) { setPreferredBounds(420, 310); }
    ~Panel() override { calls.push_back("panel gone"); }
    void createComponents() override
    {
        calls.push_back("createComponents");
        if (failCreate)
            throw Vn::Exception("no MIDI today");
    }
    bool init(const juce::String& commandLine) override
    {
        calls.push_back("init " + commandLine.toStdString());
        return initResult;
    }
    void start(bool b) override
    {
        calls.push_back("start");
        KContentBase::start(b);
    }
    void enableButtons() override { calls.push_back("enableButtons"); }
    bool canQuit() override
    {
        calls.push_back("canQuit");
        return agreeToQuit;
    }
    void close() override { calls.push_back("close"); }

    std::vector<std::string>& calls;
    bool failCreate = false;
    bool initResult = true;
    bool agreeToQuit = true;
};

class Window final : public KWindow
{
public:
    Window(std::vector<std::string>& calls, std::function<void(Panel&)> setUp)
        : KWindow("Torvex MIDI 5"), calls(calls), setUp(std::move(setUp))
    {
    }
    KContentBase* createContentPanel() override
    {
        auto* p = new Panel(calls);
        if (setUp)
            setUp(*p);
        return p;
    }
    int quitRequests = 0;

protected:
    void requestQuit() override { ++quitRequests; }

private:
    std::vector<std::string>& calls;
    std::function<void(Panel&)> setUp;
};

} // namespace

TEST(KWindowTest, InitRunsThePanelLifeCycleAndStartsItAfterTheWindowShows)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs an X display";
    std::vector<std::string> calls;
    {
        Window w(calls, {});
        EXPECT_EQ(KWindow::getInstance(), &w);
        w.init("/path/app -psn_0_42 live.syx");
        EXPECT_EQ(calls, (std::vector<std::string>{"createComponents", "enableButtons", "init /path/app live.syx"}));
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.isStartPending());
        EXPECT_EQ(w.getContentComponent()->getWidth(), 420);
        EXPECT_EQ(w.getContentComponent()->getHeight(), 310);
        EXPECT_FALSE(w.isResizable());
        ASSERT_TRUE(pumpUntil([&] { return !w.isStartPending(); }, 5000));
        pumpMessages(50);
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
    Window w(calls, [](Panel& p) { p.agreeToQuit = false; });
    w.init("");
    w.closeButtonPressed();
    EXPECT_EQ(w.quitRequests, 0);
    EXPECT_EQ(calls.back(), "canQuit");
}

TEST(KWindowTest, APanelInitReturningFalseQuitsWithoutShowingTheWindow)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs an X display";
    std::vector<std::string> calls;
    Window w(calls, [](Panel& p) { p.initResult = false; });
    w.init("");
    EXPECT_EQ(w.quitRequests, 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isStartPending());
}

TEST(KWindowTest, AnExceptionDuringInitShowsTheFatalErrorBoxAndQuits)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs an X display";
    ScriptedDialogs dialogs;
    dialogs.answer("OK");
    std::vector<std::string> calls;
    Window w(calls, [](Panel& p) { p.failCreate = true; });
    w.init("");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "Fatal Error");
    EXPECT_EQ(dialogs.shown[0].message,
              "The following error occured:\nno MIDI today\nThis program will close now.");
    EXPECT_EQ(w.quitRequests, 1);
    EXPECT_FALSE(w.isStartPending());
}
