#include "AppPaths.h"

#include "FileUtils.h"
#include "JuceUtils.h"

namespace AppPaths
{

using Vn::KString;

KString getApplicationFile()
{
    // /proc/self/exe: right whatever the working folder is now (the name the program was started
    // with may have been relative to another one).
    return Vn::StringFrom(juce::File::getSpecialLocation(juce::File::hostApplicationPath).getFullPathName());
}

KString resourceFolderFor(const KString& executable)
{
    const KString dir = executable.extractFileDir();
    const KString beside = dir + "/resources";
    if (Vn::DirExists(beside))
        return beside;
    // An installed program: <prefix>/bin/<executable> and <prefix>/share/torvex-midi5. Resolved
    // textually so the folder reads naturally in messages.
    const KString prefix = dir.extractFileDir();
    return (prefix.length() > 0 ? prefix : KString("")) + "/share/torvex-midi5";
}

KString getResourceFolder()
{
    return resourceFolderFor(getApplicationFile());
}

KString settingsFilePathFor(const KString& executable, const KString& settingsFolder)
{
    // The executable's name has no extension, so ".kvps" is appended: "Torvex MIDI 5.kvps".
    const KString beside = executable.changeFileExt(".kvps");
    if (Vn::FileExists(beside))
        return beside;
    return settingsFolder + "/" + beside.extractFileName();
}

KString getSettingsFilePath()
{
    return settingsFilePathFor(getApplicationFile(), Vn::getOrvikSettingsBaseDir());
}

} // namespace AppPaths
