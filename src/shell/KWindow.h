#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class KContentBase;

// The program's one main window: a fixed-size document window that owns one content panel and
// runs the panel's life cycle (see KContentBase). There is exactly one KWindow; everything that
// needs the main window reaches it through getInstance().
class KWindow : public juce::DocumentWindow, public juce::Timer
{
public:
    explicit KWindow(const juce::String& title);
    // Calls the panel's close() (which writes the settings), then JUCE deletes the panel.
    ~KWindow() override;

    // The window being constructed or alive; null before the first and after the last.
    static KWindow* getInstance();

    // Creates the panel and its controls, reads the settings through the panel (which places the
    // window), sizes it, and only then gives it its X window and shows it; schedules the panel's
    // start 20 ms later. An Exception on the way shows the "Fatal Error" box and quits. files:
    // the files the command line names (ProgramArguments), for the panel's init.
    virtual void init(const juce::StringArray& files);
    // The scale init draws the window at (DesktopScale::apply, between the panel's
    // createComponents and its init, so the panel places the window in logical pixels). Unset, the
    // window keeps the scale JUCE has. Call before init.
    void setWantedScale(double scale) { wantedScale = scale; }
    // What init applied: the wanted scale, lowered where the window would not fit the screen.
    double getAppliedScale() const { return appliedScale; }
    // The start 20 ms after init: the panel's start(true), then its enableButtons().
    void timerCallback() override;
    virtual KContentBase* createContentPanel() = 0;

    // Asks the panel (canQuit); quits only when it agrees.
    void closeButtonPressed() override;
    void minimisationStateChanged(bool isNowMinimised) override;
    void paint(juce::Graphics& g) override;

    KContentBase* getPanel() const;
    bool isStartPending() const { return startPending; }

protected:
    // Asks the application to end (JUCE's quit); tests record it instead.
    virtual void requestQuit();

private:
    bool startPending = false;
    std::optional<double> wantedScale;
    double appliedScale = 1.0;
    static KWindow* instance;
};
