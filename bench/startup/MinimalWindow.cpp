// The smallest JUCE program that shows a window like the editor's: one DocumentWindow with a
// native title bar and a plain content component of the given size, built with the same JUCE
// library and settings as the editor (torvex_juce). scripts/bench-window.sh starts both to see
// what the editor adds to JUCE's own start-up time and memory.
// Usage: torvex_minimal_window [width height]   (default 500 610)
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{

class Content final : public juce::Component
{
public:
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(240, 240, 240)); }
};

class Window final : public juce::DocumentWindow
{
public:
    Window(int width, int height)
        : juce::DocumentWindow("Minimal JUCE Window", juce::Colour(240, 240, 240), juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar(true);
        setResizable(false, false);
        setContentOwned(new Content(), false);
        setContentComponentSize(width, height);
        centreWithSize(getWidth(), getHeight());
        setVisible(true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::quit(); }
};

class MinimalApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Minimal JUCE Window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        const juce::StringArray args = getCommandLineParameterArray();
        const int width = args.size() >= 2 ? args[0].getIntValue() : 500;
        const int height = args.size() >= 2 ? args[1].getIntValue() : 610;
        window = std::make_unique<Window>(width > 0 ? width : 500, height > 0 ? height : 610);
    }

    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<Window> window;
};

} // namespace

START_JUCE_APPLICATION(MinimalApplication)
