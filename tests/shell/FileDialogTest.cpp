// askUserForFileDialog: what it asks the file chooser and what it gives back.
#include "FileDialog.h"

#include "JuceUtils.h"
#include "ModalDialogs.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Installs itself as the program's ModalDialogs for its own lifetime and puts the former one back
// at the end, so a file request made in between is recorded here. Instances must end in reverse
// order of creation, or a dead one is put back.
class RecordingChooser final : public ModalDialogs
{
public:
    RecordingChooser() : previous(setModalDialogs(this)) {}
    ~RecordingChooser() override { setModalDialogs(previous); }

    int showAlert(AlertBox&) override
    {
        ADD_FAILURE() << "unexpected box";
        return 0;
    }
    juce::String chooseFile(const FileRequest& request) override
    {
        // Keeps a copy, since the reference is only good during the call and the test reads it
        // afterwards.
        requests.push_back(request);
        return answer;
    }

    juce::String answer;
    std::vector<FileRequest> requests;

private:
    ModalDialogs* previous;
};

TEST(FileDialog, PassesItsTextsAndReturnsTheChoice)
{
    struct Case
    {
        // An int used as a flag: the row with 2 shows that a nonzero value other than 1 also asks
        // for saving.
        int save;
        bool expectSave;
        const char* answer; // UTF-8
    };
    const Case cases[] = {
        {0, false, "/home/u/Documents/Übung 1.syx"},
        {1, true, "/home/u/Documents/new.syx"},
        {2, true, "/tmp/x.syx"},
        {0, false, ""}, // cancelled
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        // A new chooser per row, so the count of one request below belongs to this row's call
        // alone.
        RecordingChooser chooser;
        chooser.answer = juce::String::fromUTF8(c.answer);
        const Vn::KString chosen =
            Vn::askUserForFileDialog("Open a Torvex MIDI 5 File", "Choose a file:", "*.syx", "Torvex Settings File",
                                     "/home/u/Documents/Übung", c.save);
        // Compares the UTF-8 bytes, so the "Ü" has to survive the way through juce::String and
        // back.
        EXPECT_EQ(chosen, Vn::KString(c.answer));

        ASSERT_EQ(chooser.requests.size(), 1u);
        const FileRequest& r = chooser.requests[0];
        EXPECT_EQ(r.title, "Open a Torvex MIDI 5 File");
        EXPECT_EQ(r.prompt, "Choose a file:");
        EXPECT_EQ(r.patterns, "*.syx");
        EXPECT_EQ(r.typeName, "Torvex Settings File");
        EXPECT_EQ(r.initialPath, juce::String::fromUTF8("/home/u/Documents/Übung"));
        EXPECT_EQ(r.save, c.expectSave);
    }
}

} // namespace
