/*
 * The overrides append to a list the test owns, so it can check the order of the shell's calls up
 * to the panel's destruction; public fields set beforehand choose the answers.
 */
#pragma once

// A content panel for the shell's tests: writes its life-cycle calls into a shared list and
// answers as told.

#include "KContentBase.h"

#include "Exception.h"

#include <functional>
#include <string>
#include <vector>

class RecordingPanel final : public KContentBase
{
public:
    explicit RecordingPanel(std::vector<std::string>& calls) : calls(calls) {}
    ~RecordingPanel() override { calls.push_back("panel gone"); }

    void createComponents() override
    {
        calls.push_back("createComponents");
        // Thrown once the call is recorded but before the base class runs, so the list shows the
        // attempt and the base's components are not made.
        if (failCreate)
            throw Vn::Exception("no MIDI today");
        KContentBase::createComponents();
    }
    bool init(const juce::StringArray& files) override
    {
        calls.push_back(("init " + files.joinIntoString("|")).toStdString());
        if (onInit)
            onInit();
        return initResult;
    }
    void start(bool b) override
    {
        calls.push_back("start");
        KContentBase::start(b);
    }
    void enableButtons() override { calls.push_back("enableButtons"); }
    bool canQuit() override
    {
        calls.push_back("canQuit");
        return agreeToQuit;
    }
    void close() override { calls.push_back("close"); }

    // Must outlive the panel, whose destructor still writes to it.
    std::vector<std::string>& calls;
    bool failCreate = false;
    bool initResult = true;
    bool agreeToQuit = true;
    std::function<void()> onInit; // runs inside init when set
};
