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
    MainWindow(std::vector<std::string>& calls, std::function<void()> onInit)
        : KWindow("Torvex MIDI 5"), calls(calls), onInit(std::move(onInit))
    {
    }
    KContentBase* createContentPanel() override
    {
        auto* p = new RecordingPanel(calls);
        p->setPreferredBounds(420, 310);
        p->onInit = onInit;
        // As the editor's panel does: a native title bar makes JUCE recreate the window.
        setUsingNativeTitleBar(true);
        return p;
    }

protected:
    void requestQuit() override {}

private:
    std::vector<std::string>& calls;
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

} // namespace

// JUCE maps the window whenever it recreates it (a change of title bar or of resizability), shown
// or not: an empty window sat at 0,0 for as long as the panel read its settings (seconds with a
// damaged settings file) before it jumped into place.
TEST(KWindowMappingTest, TheWindowStaysOffTheScreenUntilThePanelIsReady)
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0 ||
        juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::vector<std::string> calls;
    int stateDuringInit = -2;
    {
        MainWindow w(calls, [&] { stateDuringInit = mapState(display); });
        w.init("");
        EXPECT_EQ(stateDuringInit, IsUnmapped);
        EXPECT_TRUE(pumpUntil([&] { return mapState(display) == IsViewable; }, 5000))
            << "shown once init is done";
    }
    XCloseDisplay(display);
}
