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

} // namespace

juce::String runDesktopFileChooser(const FileRequest& request)
{
    const juce::File start = juce::File::isAbsolutePath(request.initialPath) ? juce::File(request.initialPath)
                                                                             : juce::File();
    const bool desktopChooser = juce::FileChooser::isPlatformDialogAvailable();
    juce::FileChooser chooser(request.title, start, request.patterns, desktopChooser);
    std::unique_ptr<InputBlock> block;
    if (desktopChooser)
        block = std::make_unique<InputBlock>();
    const bool chosen = request.save ? chooser.browseForFileToSave(true) : chooser.browseForFileToOpen();
    block.reset();
    return chosen ? chooser.getResult().getFullPathName() : juce::String();
}
