#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The base of every main-window panel: the same life cycle (create the controls, read the
// settings, start, ask before quitting, close) and the same window behaviour (a background picture
// that gives the panel its preferred size, and the window moved by dragging the background or a
// label). The window (KWindow) owns the panel and calls these in order: createComponents,
// enableButtons, init, showWindowOnStart, 20 ms later start(true) and enableButtons, then
// canQuit/close at the end. All on the message thread.
class KContentBase : public juce::Component, public juce::AsyncUpdater
{
public:
    KContentBase();
    ~KContentBase() override;

    // Loads "background.png" (its size becomes the preferred size) and listens to the main
    // window's own mouse events. Without a usable picture (missing, damaged, more than
    // PictureCheck::MaxSide pixels a side, or smaller than the plain size) the panel keeps the
    // plain size, 365 x 255, and draws no picture.
    virtual void createComponents();
    // Called by the window once it knows the scale it is drawn at (DesktopScale::apply), before
    // init: above 1 the panel paints "background@2x.png" into its logical size, so the picture
    // stays sharp, when that picture is exactly twice the size of "background.png"; at 1 and
    // below, and without such a picture, it paints "background.png".
    void setPictureScale(double scale);
    // files: the files the command line names, as written (relative to the working folder).
    // false makes the application quit without a message.
    virtual bool init(const juce::StringArray& files);
    // A later start of the program handed over its files, as written, and the working folder
    // they are meant in.
    virtual void secondInstanceStarted(const juce::StringArray& files, const juce::String& workingFolder);
    virtual void start(bool);
    // false keeps the program running (the user cancelled).
    virtual bool canQuit();
    virtual void close();
    virtual void enableButtons();
    // Minimises the window when asked to start minimised; true: show the window.
    virtual bool showWindowOnStart();
    // Runs the deferred enableButtons and repaint, each once however often it was asked for.
    void handleAsyncUpdate() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    virtual void minimisationStateChanged(bool isNowMinimised);
    void paint(juce::Graphics& g) override;

    void setPreferredBounds(int width, int height);
    int getPreferredWidth() const { return preferredWidth; }
    int getPreferredHeight() const { return preferredHeight; }
    bool isStarted() const { return started; }
    void setStartMinimised(bool b) { startMinimised = b; }
    bool hasBackground() const { return background != nullptr; }
    bool paintsDoubleSizeBackground() const { return doubleSizeBackground.isValid(); }

    // An invisible link over a label that shows the link text: a HyperlinkButton with a blank
    // text in transparent white, added as a visible child. The panel owns it through JUCE's child
    // list only as long as the caller does not take it; the caller places it.
    juce::HyperlinkButton* createLinkButton(const juce::String& url);
    // Moves the window as mouseDrag does, without passing the event on.
    void dragReposition(const juce::MouseEvent& e);
    void asyncRepaint();
    void enableButtonsAsync();

    // No drag in progress.
    static constexpr int NoDrag = -50000;

protected:
    std::unique_ptr<juce::Drawable> background;
    // The background at twice the size, for scales above 1; invalid when not used.
    juce::Image doubleSizeBackground;
    int preferredWidth = 365;
    int preferredHeight = 255;
    bool repaintPending = false;
    bool enableButtonsPending = false;
    bool started = false;
    int dragX = NoDrag;
    int dragY = NoDrag;
    bool startMinimised = false;

private:
    // The window to move: the main window when it exists, else this panel's top-level component.
    juce::Component* windowToMove();
};
