// The main window drawn at a scale, on the test command's X server: its X window is its logical
// size times the scale, its panel paints the double-size background above scale 1, and a scale
// that would make the window larger than the screen is lowered until it fits. Without a display
// the tests are skipped.
#include "KContentBase.h"
#include "KWindow.h"
#include "PictureTree.h"
#include "RecordingPanel.h"
#include "ShellTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

// After JUCE: Xlib's macros would clash with JUCE's names.
#include <X11/Xlib.h>

namespace
{

class ScaledWindow final : public KWindow
{
public:
    // With the native title bar, as the program's window: without a window manager the X window
    // is then the panel alone.
    explicit ScaledWindow(std::vector<std::string>& calls) : KWindow("Torvex MIDI 5"), calls(calls)
    {
        setUsingNativeTitleBar(true);
    }
    KContentBase* createContentPanel() override { return new RecordingPanel(calls); }

protected:
    void requestQuit() override {}

private:
    std::vector<std::string>& calls;
};

// The size of a window as the X server has it.
juce::Rectangle<int> serverSize(Display* display, juce::Component& window)
{
    juce::ComponentPeer* peer = window.getPeer();
    if (peer == nullptr)
        return {};
    const auto handle =
        static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
    XWindowAttributes attributes{};
    XSync(display, False);
    if (XGetWindowAttributes(display, handle, &attributes) == 0)
        return {};
    return {attributes.width, attributes.height};
}

// The tests change JUCE's scale for every window of the process: it goes back at their end.
struct DesktopScaleBack
{
    ~DesktopScaleBack() { juce::Desktop::getInstance().setGlobalScaleFactor(1.0f); }
};

} // namespace

TEST(KWindowScaleTest, TheWindowIsItsLogicalSizeTimesTheScaleWithTheSharpPicture)
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0 ||
        juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));

    struct Case
    {
        double wanted;
        int doubleWidth; // of background@2x.png (0: none); the 1x picture is 420 x 310
        bool sharp;      // the panel paints the double-size picture
    };
    const Case cases[] = {
        {2.0, 840, true}, {1.5, 840, true},  {1.25, 840, true}, {1.0, 840, false},
        {2.0, 0, false},  {2.0, 842, false}, // not exactly twice: it would squeeze what the controls sit on
        {3.0, 840, true},                    // lowered on a screen less than 930 pixels high
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("scale " + std::to_string(c.wanted) + ", double-size picture " +
                     std::to_string(c.doubleWidth));
        DesktopScaleBack back;
        PictureTree tree;
        tree.addPicture(420, 310);
        if (c.doubleWidth > 0)
            tree.addPicture(c.doubleWidth, 620, "background@2x.png", juce::Colours::red);
        std::vector<std::string> calls;
        ScaledWindow w(calls);
        w.setWantedScale(c.wanted);
        w.init({});
        ASSERT_TRUE(pumpUntil([&] { return w.isShowing(); }, 5000));

        const double applied = w.getAppliedScale();
        const bool fits = 420 * c.wanted <= screenWidth && 310 * c.wanted <= screenHeight;
        if (fits)
            EXPECT_EQ(applied, c.wanted);
        else
            EXPECT_LT(applied, c.wanted);
        // The panel keeps its logical size; the X window is that times the scale, within the screen.
        auto* panel = dynamic_cast<KContentBase*>(w.getContentComponent());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(420, 310));
        const juce::Rectangle<int> want(static_cast<int>(std::lround(420 * applied)),
                                        static_cast<int>(std::lround(310 * applied)));
        EXPECT_TRUE(pumpUntil([&] { return serverSize(display, w) == want; }, 2000))
            << "the X window is " << serverSize(display, w).toString() << ", want " << want.toString();
        EXPECT_LE(serverSize(display, w).getWidth(), screenWidth);
        EXPECT_LE(serverSize(display, w).getHeight(), screenHeight);

        // What the panel paints at scale 2: the red double-size picture, else the black 1x one.
        EXPECT_EQ(panel->paintsDoubleSizeBackground(), c.sharp);
        const juce::Image shot = panel->createComponentSnapshot(panel->getLocalBounds(), true, 2.0f);
        EXPECT_EQ(shot.getPixelAt(420, 310), c.sharp ? juce::Colours::red : juce::Colours::black);
    }
    XCloseDisplay(display);
}
