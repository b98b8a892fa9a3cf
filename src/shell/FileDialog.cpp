/*
 * Packs its arguments into a FileRequest of JUCE strings, lets the chooser behind
 * getModalDialogs() answer it and converts the answer back to a KString, keeping no state between
 * calls.
 */
#include "FileDialog.h"

#include "JuceUtils.h"
#include "ModalDialogs.h"

namespace Vn
{

KString askUserForFileDialog(const KString& title, const KString& prompt, const KString& patterns,
                             const KString& typeName, const KString& initialPath, int save)
{
    FileRequest request;
    request.title = JuceStringFrom(title);
    request.prompt = JuceStringFrom(prompt);
    request.patterns = JuceStringFrom(patterns);
    request.typeName = JuceStringFrom(typeName);
    request.initialPath = JuceStringFrom(initialPath);
    request.save = save != 0;
    return StringFrom(getModalDialogs().chooseFile(request));
}

} // namespace Vn
