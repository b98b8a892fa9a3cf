#include "KWindow.h"

#include "DesktopScale.h"
#include "Exception.h"
#include "JuceUtils.h"
#include "KContentBase.h"
#include "ModalDialogs.h"
#include "ShellTexts.h"

KWindow* KWindow::instance = nullptr;

KWindow::KWindow(const juce::String& title)
    : juce::DocumentWindow(title, juce::Colours::black,
                           juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                           false)
{
    instance = this;
}

KWindow::~KWindow()
{
    stopTimer();
    if (KContentBase* panel = getPanel())
        panel->close();
    // The panel goes while the window still exists: its controls and the MIDI layer's shutdown
    // may still reach the window.
    clearContentComponent();
    if (instance == this)
        instance = nullptr;
}

KWindow* KWindow::getInstance()
{
    return instance;
}

KContentBase* KWindow::getPanel() const
{
    return dynamic_cast<KContentBase*>(getContentComponent());
}

void KWindow::init(const juce::StringArray& files)
{
    const juce::MessageManagerLock lock;
    try
    {
        KContentBase* panel = createContentPanel();
        setContentOwned(panel, false);
        panel->createComponents();
        appliedScale = wantedScale ? DesktopScale::apply(*wantedScale, panel->getPreferredWidth(),
                                                         panel->getPreferredHeight())
                                   : DesktopScale::current();
        panel->setPictureScale(appliedScale);
        panel->enableButtons();
        setTitleBarButtonsRequired(juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
        setResizable(false, false);
        setContentComponentSize(300, 300);
        if (!panel->init(files))
        {
            requestQuit();
            return;
        }
        setContentComponentSize(panel->getPreferredWidth(), panel->getPreferredHeight());
        // Only now, placed and sized, does the window get its X window. Made earlier, it would be
        // mapped at 0,0 by every change that makes JUCE recreate it (the native title bar, the
        // resizability): JUCE brings a recreated window to the front, shown or not.
        addToDesktop();
        if (panel->showWindowOnStart())
        {
            setVisible(true);
            // JUCE's first paint sends the window's bounds to the X server once more, as the
            // window then has them. Left to the event loop, that paint could come while a window
            // manager frames the window, after JUCE took the frame's passing place (its corner at
            // 0,0 before the manager moves it) for the window's, and the window would be put there.
            // Painted now, it sends the position just asked for.
            if (juce::ComponentPeer* peer = getPeer())
                peer->performAnyPendingRepaintsNow();
        }
        startPending = true;
        startTimer(20);
    }
    catch (const Vn::Exception& e)
    {
        AlertBox box;
        box.title = ShellTexts::FatalErrorTitle;
        box.message = ShellTexts::FatalErrorIntro + juce::String::fromUTF8(e.what()) + ShellTexts::FatalErrorOutro;
        box.icon = AlertBox::Icon::Warning;
        box.buttons = {TRANS("OK")};
        box.results = {0};
        box.keys = {"escape return"};
        getModalDialogs().showAlert(box);
        requestQuit();
    }
}

void KWindow::timerCallback()
{
    // Stopped first: the start may show a box whose modal loop would deliver more ticks.
    stopTimer();
    if (!startPending)
        return;
    startPending = false;
    if (KContentBase* panel = getPanel())
    {
        panel->start(true);
        panel->enableButtons();
    }
}

void KWindow::closeButtonPressed()
{
    KContentBase* panel = getPanel();
    if (panel == nullptr || panel->canQuit())
        requestQuit();
}

void KWindow::minimisationStateChanged(bool isNowMinimised)
{
    if (KContentBase* panel = getPanel())
        panel->minimisationStateChanged(isNowMinimised);
}

void KWindow::paint(juce::Graphics& g)
{
    juce::DocumentWindow::paint(g);
}

void KWindow::requestQuit()
{
    juce::JUCEApplicationBase::quit();
}
