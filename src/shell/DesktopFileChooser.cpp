#include "DesktopFileChooser.h"

namespace
{

// Holds the program's windows while the desktop's chooser, another process, is open: a modal
// component of no window, so JUCE sends it the keys and refuses clicks to everything else.
class InputBlock final : public juce::Component
{
public:
    InputBlock() { enterModalState(false); }
    ~InputBlock() override { exitModalState(0); }

    bool keyPressed(const juce::KeyPress&) override { return true; }
    // The chooser is a window of another program: nothing here to bring to the front.
    void inputAttemptWhenModal() override {}
};

juce::String runDesktopChooser(const FileRequest& request, const juce::File& start)
{
    juce::FileChooser chooser(request.title, start, request.patterns, true);
    InputBlock block;
    const bool chosen = request.save ? chooser.browseForFileToSave(true) : chooser.browseForFileToOpen();
    return chosen ? chooser.getResult().getFullPathName() : juce::String();
}

// Gives the file name box of JUCE's chooser the keyboard focus once its window has the window
// system's focus. Until then JUCE cannot focus anything in it, and once it has the focus JUCE
// gives it to the window itself: nothing has the focus then, Tab moves nothing and typing
// reaches nothing, and a keyboard user can only close the chooser. Escape in the box still
// closes the chooser (the box would keep the key).
class NameBoxFocus final : private juce::FocusChangeListener, private juce::TextEditor::Listener
{
public:
    NameBoxFocus(juce::Component& boxIn, juce::FileBrowserComponent& browser) : box(boxIn)
    {
        for (juce::Component* child : browser.getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*>(child))
                nameBox = editor;
        if (nameBox != nullptr)
            nameBox->addListener(this);
        juce::Desktop::getInstance().addFocusChangeListener(this);
    }

    ~NameBoxFocus() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener(this);
        if (nameBox != nullptr)
            nameBox->removeListener(this);
    }

private:
    void textEditorEscapeKeyPressed(juce::TextEditor&) override { box.exitModalState(0); }

    void globalFocusChanged(juce::Component* focused) override
    {
        if (done || nameBox == nullptr || focused == nullptr || (focused != &box && !box.isParentOf(focused)))
            return;
        done = true;
        nameBox->grabKeyboardFocus();
        nameBox->selectAll();
    }

    juce::Component& box;
    juce::TextEditor* nameBox = nullptr;
    bool done = false;
};

// JUCE's own chooser, as its FileChooser shows it, with the file name box focused.
juce::String runJuceChooser(const FileRequest& request, const juce::File& start)
{
    const int flags = juce::FileBrowserComponent::canSelectFiles |
                      (request.save ? juce::FileBrowserComponent::saveMode |
                                          juce::FileBrowserComponent::warnAboutOverwriting
                                    : juce::FileBrowserComponent::openMode);
    juce::WildcardFileFilter filter(request.patterns, {}, request.typeName);
    juce::FileBrowserComponent browser(flags, start, &filter, nullptr);
    juce::FileChooserDialogBox box(request.title, {}, browser, request.save,
                                   browser.findColour(juce::AlertWindow::backgroundColourId));
    NameBoxFocus focus(box, browser);
    if (!box.show())
        return {};
    return browser.getSelectedFile(0).getFullPathName();
}

} // namespace

juce::String runDesktopFileChooser(const FileRequest& request)
{
    const juce::File start =
        juce::File::isAbsolutePath(request.initialPath) ? juce::File(request.initialPath) : juce::File();
    if (juce::FileChooser::isPlatformDialogAvailable())
        return runDesktopChooser(request, start);
    return runJuceChooser(request, start);
}
