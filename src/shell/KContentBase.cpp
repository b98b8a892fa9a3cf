#include "KContentBase.h"

#include "BackgroundTasks.h"
#include "JuceUtils.h"
#include "KWindow.h"
#include "ShellTexts.h"

namespace
{

// A link whose target opens without blocking the window: a local file through the desktop's
// opener on a thread of its own (the opener waits for the program it starts), anything else in
// the browser. When the opener fails (none installed, no program for the file) an error box
// names the file, so the user can open it by hand.
class LinkButton final : public juce::HyperlinkButton
{
public:
    LinkButton(const juce::String& text, const juce::URL& url) : juce::HyperlinkButton(text, url) {}

protected:
    void clicked() override
    {
        const juce::URL url = getURL();
        if (url.isLocalFile())
        {
            const juce::String path = url.getLocalFile().getFullPathName();
            const auto report = [path](bool ok)
            {
                if (!ok)
                    JuceUtils::ErrorDlg(juce::String(ShellTexts::OpenerFailed).replace("%s", path));
            };
            if (!openDocumentInBackground(Vn::StringFrom(path), report))
                report(false);
        }
        else if (url.isWellFormed())
            url.launchInDefaultBrowser();
    }
};

} // namespace

KContentBase::KContentBase() = default;

KContentBase::~KContentBase()
{
    if (KWindow* w = KWindow::getInstance())
        w->removeMouseListener(this);
}

void KContentBase::createComponents()
{
    background.reset(JuceUtils::getDrawable("background.png"));
    if (background != nullptr)
    {
        const juce::Rectangle<float> bounds = background->getDrawableBounds();
        const int width = static_cast<int>(bounds.getWidth());
        const int height = static_cast<int>(bounds.getHeight());
        // A picture smaller than the plain window (a 1 x 1 picture) would leave no room for the
        // controls: it is not used. The picture loader refuses the absurdly large ones.
        if (width < preferredWidth || height < preferredHeight)
            background.reset();
        else
            setPreferredBounds(width, height);
    }
    // The window itself, not its children: the panel hears presses on the title area too.
    if (KWindow* w = KWindow::getInstance())
        w->addMouseListener(this, false);
}

void KContentBase::setPictureScale(double scale)
{
    doubleSizeBackground = {};
    if (background == nullptr || scale <= 1.0)
        return;
    const std::unique_ptr<juce::Image> picture(JuceUtils::getImage("background@2x.png"));
    // Another size would stretch or squeeze what the controls are placed on.
    if (picture != nullptr && picture->getWidth() == 2 * preferredWidth &&
        picture->getHeight() == 2 * preferredHeight)
        doubleSizeBackground = *picture;
}

bool KContentBase::init(const juce::StringArray&)
{
    return true;
}

void KContentBase::secondInstanceStarted(const juce::StringArray&, const juce::String&) {}

void KContentBase::start(bool)
{
    started = true;
}

bool KContentBase::canQuit()
{
    return true;
}

void KContentBase::close() {}

void KContentBase::enableButtons() {}

bool KContentBase::showWindowOnStart()
{
    if (startMinimised)
        if (KWindow* w = KWindow::getInstance())
            w->setMinimised(true);
    return true;
}

void KContentBase::handleAsyncUpdate()
{
    if (enableButtonsPending)
    {
        enableButtonsPending = false;
        enableButtons();
    }
    if (repaintPending)
    {
        repaintPending = false;
        repaint();
    }
}

juce::Component* KContentBase::windowToMove()
{
    if (KWindow* w = KWindow::getInstance())
        return w;
    return getTopLevelComponent();
}

void KContentBase::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
    {
        const juce::Component* w = windowToMove();
        dragX = w->getX();
        dragY = w->getY();
    }
    juce::Component::mouseDown(e);
}

void KContentBase::dragReposition(const juce::MouseEvent& e)
{
    if (dragX == NoDrag && dragY == NoDrag)
        return;
    // Measured on the screen: the pressed component moves with the window, so its own
    // coordinates would chase the mouse.
    const juce::Point<int> moved = e.getScreenPosition() - e.getMouseDownScreenPosition();
    windowToMove()->setTopLeftPosition(dragX + moved.x, dragY + moved.y);
}

void KContentBase::mouseDrag(const juce::MouseEvent& e)
{
    dragReposition(e);
    juce::Component::mouseDrag(e);
}

void KContentBase::mouseUp(const juce::MouseEvent& e)
{
    dragReposition(e);
    if (e.mods.isLeftButtonDown())
    {
        dragX = NoDrag;
        dragY = NoDrag;
    }
    juce::Component::mouseUp(e);
}

void KContentBase::mouseDoubleClick(const juce::MouseEvent& e)
{
    KWindow* w = KWindow::getInstance();
    if (w != nullptr && e.eventComponent == w)
    {
        if (e.mods.isRightButtonDown())
            return;
        if (e.mods.isLeftButtonDown() && e.y < w->getTitleBarHeight())
            w->setMinimised(true);
        return;
    }
    juce::Component::mouseDoubleClick(e);
}

void KContentBase::minimisationStateChanged(bool) {}

void KContentBase::paint(juce::Graphics& g)
{
    g.setOpacity(1.0f);
    if (doubleSizeBackground.isValid())
    {
        // At scale 2 one picture pixel is one screen pixel; between 1 and 2 the larger picture
        // scaled down stays sharper than the smaller one scaled up.
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(doubleSizeBackground, juce::Rectangle<int>(preferredWidth, preferredHeight).toFloat());
    }
    else if (background != nullptr)
        background->draw(g, 1.0f);
}

void KContentBase::setPreferredBounds(int width, int height)
{
    preferredWidth = width;
    preferredHeight = height;
}

juce::HyperlinkButton* KContentBase::createLinkButton(const juce::String& url)
{
    auto* link = new LinkButton(" ", juce::URL(url));
    link->setColour(juce::HyperlinkButton::textColourId, juce::Colours::transparentWhite);
    addAndMakeVisible(link);
    return link;
}

void KContentBase::asyncRepaint()
{
    repaintPending = true;
    triggerAsyncUpdate();
}

void KContentBase::enableButtonsAsync()
{
    enableButtonsPending = true;
    triggerAsyncUpdate();
}
