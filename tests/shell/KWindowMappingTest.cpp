// When the main window appears on the screen: only once its panel has read the settings and the
// window is placed. Needs an X server (the test command provides one); skipped without a display.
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
    MainWindow(std::vector<std::string>& calls, std::function<void()> onTitleBar, std::function<void()> onInit)
        : KWindow("Torvex MIDI 5"), calls(calls), onTitleBar(std::move(onTitleBar)), onInit(std::move(onInit))
    {
    }
    KContentBase* createContentPanel() override
    {
        auto* p = new RecordingPanel(calls);
        p->setPreferredBounds(420, 310);
        p->onInit = onInit;
        // As the editor's panel does: a native title bar makes JUCE recreate a window it has
        // already made, and bring it to the front, which maps it.
        setUsingNativeTitleBar(true);
        onTitleBar();
        return p;
    }

protected:
    void requestQuit() override {}

private:
    std::vector<std::string>& calls;
    std::function<void()> onTitleBar;
    std::function<void()> onInit;
};

// The map state of the main window as the X server sees it, or -1 without a window.
int mapState(Display* display)
{
    KWindow* window = KWindow::getInstance();
    juce::ComponentPeer* peer = window != nullptr ? window->getPeer() : nullptr;
    if (peer == nullptr)
        return -1;
    // A round trip on JUCE's own connection sends what it has queued, a map request included.
    juce::Desktop::getMousePosition();
    XWindowAttributes a;
    const auto xWindow =
        static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
    return XGetWindowAttributes(display, xWindow, &a) != 0 ? a.map_state : -1;
}

// Where the X server has the main window's top-left corner.
juce::Point<int> screenPosition(Display* display)
{
    const auto xWindow = static_cast<::Window>(
        reinterpret_cast<juce::pointer_sized_uint>(KWindow::getInstance()->getPeer()->getNativeHandle()));
    int x = 0;
    int y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, xWindow, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

} // namespace

// JUCE maps a window it recreates (a change of title bar or of resizability) and brings it to the
// front, shown or not: an empty window sat at 0,0 while the panel made its controls and read its
// settings (seconds with a damaged settings file, or under a slow start) before it jumped into
// place. The window must first appear where the panel placed it.
TEST(KWindowMappingTest, TheWindowStaysOffTheScreenUntilThePanelHasPlacedIt)
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0 ||
        juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::vector<std::string> calls;
    int stateAfterTitleBar = -2;
    int stateDuringInit = -2;
    const juce::Point<int> stored(470, 130);
    {
        MainWindow w(
            calls, [&] { stateAfterTitleBar = mapState(display); },
            [&]
            {
                stateDuringInit = mapState(display);
                // As the panel does with the stored position.
                KWindow::getInstance()->setTopLeftPosition(stored);
            });
        w.init({});
        // -2: the step never ran; -1: no X window yet, which is off the screen too.
        ASSERT_NE(stateAfterTitleBar, -2) << "the title bar was not changed";
        ASSERT_NE(stateDuringInit, -2) << "the panel's init did not run";
        EXPECT_NE(stateAfterTitleBar, IsViewable) << "on the screen while the panel makes its controls";
        EXPECT_NE(stateDuringInit, IsViewable) << "on the screen while the panel reads its settings";
        EXPECT_TRUE(pumpUntil([&] { return mapState(display) == IsViewable; }, 5000))
            << "shown once init is done";
        EXPECT_EQ(screenPosition(display), stored);
    }
    XCloseDisplay(display);
}
