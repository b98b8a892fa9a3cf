#include "OpenDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <fstream>
#include <string>
#include <sys/types.h>

namespace
{

// The programs that show a desktop chooser for JUCE's FileChooser.
bool isChooserHelper(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name == "zenity" || name == "kdialog";
}

// Ends the chooser helpers among the children of each of the program's threads (JUCE starts
// them from the message thread; any thread is looked at, as a child belongs to the thread that
// made it).
void endChooserHelpers()
{
    const juce::Array<juce::File> tasks =
        juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false);
    for (const juce::File& task : tasks)
    {
        std::ifstream children((task.getFullPathName() + "/children").toStdString());
        long pid = 0;
        while (children >> pid)
            if (pid > 0 && isChooserHelper(static_cast<pid_t>(pid)))
                ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
}

} // namespace

void OpenDialogs::endAll()
{
    endChooserHelpers();
    if (auto* modal = juce::ModalComponentManager::getInstanceWithoutCreating())
        modal->cancelAllModalComponents();
}
