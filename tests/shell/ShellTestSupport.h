#pragma once

// Helpers of the shell tests: an answering dialog seam and message-loop pumping.

#include "ModalDialogs.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// A new, empty folder of its own in the temporary folder, made in one step (mkdtemp): tests run
// as parallel processes, and a name merely checked to be free can be taken by another of them
// before it is made. An invalid File when it cannot be made.
inline juce::File makeTemporaryFolder(const char* prefix)
{
    std::string pattern =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(prefix).getFullPathName().toStdString() +
        "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return juce::File(juce::String(pattern));
}

// Answers the program's modal boxes and file choosers from a script and records what was asked.
// Install it for a test's lifetime by constructing it; the previous seam comes back at its end.
// A box or chooser that the script did not expect fails the test and answers Escape / cancel.
class ScriptedDialogs final : public ModalDialogs
{
public:
    struct Shown
    {
        std::string kind; // "alert" or "chooser"
        std::string title;
        std::string message; // the alert's message, or the chooser's initial path
        std::vector<std::string> buttons;
        std::string checkText;
        bool save = false;         // chooser: for saving
        std::string patterns;      // chooser
    };

    ScriptedDialogs() : previous(setModalDialogs(this)) {}
    ~ScriptedDialogs() override
    {
        setModalDialogs(previous);
        EXPECT_TRUE(alertAnswers.empty()) << alertAnswers.size() << " scripted box answer(s) left unused";
        EXPECT_TRUE(fileAnswers.empty()) << fileAnswers.size() << " scripted chooser answer(s) left unused";
    }

    // The next alert box is answered with the button whose text is buttonText (exact), or, for
    // "escape", with the result 0 as Escape gives it. checked sets the check box's final state.
    void answer(const std::string& buttonText, int checked = -1)
    {
        alertAnswers.push_back({buttonText, checked});
    }
    // The next chooser returns path ("" = cancelled).
    void choose(const std::string& path) { fileAnswers.push_back(path); }

    int showAlert(AlertBox& box) override
    {
        Shown s;
        s.kind = "alert";
        s.title = box.title.toStdString();
        s.message = box.message.toStdString();
        for (const juce::String& b : box.buttons)
            s.buttons.push_back(b.toStdString());
        s.checkText = box.checkText.toStdString();
        shown.push_back(s);
        if (alertAnswers.empty())
        {
            ADD_FAILURE() << "unexpected box \"" << s.title << "\": " << s.message;
            return 0;
        }
        const AlertAnswer a = alertAnswers.front();
        alertAnswers.pop_front();
        if (a.checked >= 0)
            box.checked = a.checked != 0;
        if (a.button == "escape")
            return 0;
        const int i = box.buttons.indexOf(juce::String(a.button));
        if (i < 0)
        {
            ADD_FAILURE() << "box \"" << s.title << "\" has no button \"" << a.button << "\"";
            return 0;
        }
        return box.results[i];
    }

    juce::String chooseFile(const FileRequest& request) override
    {
        Shown s;
        s.kind = "chooser";
        s.title = request.title.toStdString();
        s.message = request.initialPath.toStdString();
        s.save = request.save;
        s.patterns = request.patterns.toStdString();
        shown.push_back(s);
        if (fileAnswers.empty())
        {
            ADD_FAILURE() << "unexpected chooser \"" << s.title << "\"";
            return {};
        }
        const std::string path = fileAnswers.front();
        fileAnswers.pop_front();
        return juce::String(path);
    }

    // Everything asked so far, in order.
    std::vector<Shown> shown;

private:
    struct AlertAnswer
    {
        std::string button;
        int checked;
    };
    std::deque<AlertAnswer> alertAnswers;
    std::deque<std::string> fileAnswers;
    ModalDialogs* previous;
};

// Runs JUCE's message loop on the test's thread for ms milliseconds.
inline void pumpMessages(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// Runs JUCE's message loop until pred holds or timeoutMs passed; true when pred held.
inline bool pumpUntil(const std::function<bool()>& pred, int timeoutMs)
{
    const juce::uint32 end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!pred())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    return true;
}
