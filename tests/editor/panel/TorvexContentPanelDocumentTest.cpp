// The document flows as the user meets them in the window: the buttons, drops and closing the
// window run the core's flows, whose questions appear as the program's boxes (title, exact text,
// buttons) and file choosers, and whose answers, Escape included, reach the core. The flows'
// rules are checked on the core (TorvexEditorDocumentTest).

#include "PanelTestSupport.h"

#include <string>
#include <vector>

namespace
{

// The text is matched whole, line break included, and the buttons below are matched in order, so a
// change of wording or button order in the program must be made here too.
const char* const kSaveQuestion = "You have made changes to the settings.\nDo you want to save them?";
const std::vector<std::string> kYesNoCancel = {"Yes", "No", "Cancel"};

// A valid dump that differs from the default template: program 5 steps with portamento, MIDI
// channel 3.
Bytes otherDump()
{
    // Each pair is an offset in the dump and the byte put there. The channel is stored one lower
    // than it is shown: byte 688 holds 2, and the selector then reads "3".
    return templateWith({{blockStart(5) + 1, 3}, {688, 2}});
}

// Adds the user's actions and the box checks to the started panel. The expect helpers take an
// index into dialogs.shown, which lists the boxes in the order they appeared, so a test clears
// that list before each step whose boxes it counts from 0.
class DocumentTest : public PanelTest
{
protected:
    // A user's edit: another MIDI channel.
    void edit()
    {
        // Picking the channel already shown would change nothing and leave the model clean, so the
        // pick alternates: from "3" it goes to "7", from "7" to "8". Repeated edits in one test
        // therefore each make a real change.
        pick(panel->midiChannelBox(), shown(panel->midiChannelBox()) == "7" ? "8" : "7");
        ASSERT_TRUE(panel->getModel().isDirty());
    }

    std::string currentFile() { return panel->getModel().getCurrentFile().c_str(); }

    void expectSaveQuestion(size_t index)
    {
        // Stops this helper before it indexes past the end when fewer boxes appeared; the calling
        // test still runs on.
        ASSERT_LT(index, dialogs.shown.size());
        const ScriptedDialogs::Shown& s = dialogs.shown[index];
        EXPECT_EQ("alert", s.kind);
        EXPECT_EQ("Confirm", s.title);
        EXPECT_EQ(kSaveQuestion, s.message);
        EXPECT_EQ(kYesNoCancel, s.buttons);
    }

    void expectError(size_t index, const std::string& message)
    {
        ASSERT_LT(index, dialogs.shown.size());
        const ScriptedDialogs::Shown& s = dialogs.shown[index];
        EXPECT_EQ("alert", s.kind);
        EXPECT_EQ("Error", s.title);
        EXPECT_EQ(message, s.message);
        EXPECT_EQ(std::vector<std::string>{"OK"}, s.buttons);
    }

    void expectChooser(size_t index, const std::string& title, bool save, const std::string& startPath)
    {
        ASSERT_LT(index, dialogs.shown.size());
        const ScriptedDialogs::Shown& s = dialogs.shown[index];
        EXPECT_EQ("chooser", s.kind);
        EXPECT_EQ(title, s.title);
        EXPECT_EQ(save, s.save);
        EXPECT_EQ("*.syx", s.patterns);
        // For a chooser, the message field holds the path it starts at.
        EXPECT_EQ(startPath, s.message);
    }

    void expectOpenChooser(size_t index, const std::string& startPath)
    {
        expectChooser(index, "Open a Torvex MIDI 5 File", false, startPath);
    }
    void expectSaveChooser(size_t index, const std::string& startPath)
    {
        expectChooser(index, "Save a Torvex MIDI 5 File", true, startPath);
    }

    // The click is delivered as a direct call and the whole flow runs inside it, so the answers
    // and chosen files have to be scripted beforehand, in the order the boxes will ask.
    void clickOpen() { panel->buttonClicked(panel->fileOpenButton()); }
    void clickSave() { panel->buttonClicked(panel->fileSaveButton()); }

    // Where the open chooser starts while no file is current.
    std::string documents() const { return home + "/Documents"; }
};

} // namespace

TEST_F(DocumentTest, TheSaveQuestionIsAConfirmBoxWhoseAnswersReachTheCore)
{
    startPanel();
    const std::string file = path("other.syx");
    writeBytes(file, otherDump());
    const std::string saved = path("mine.syx");

    // Cancel and Escape: nothing is asked or loaded.
    edit();
    const Bytes edited = composedDump(*panel);
    for (const char* answer : {"Cancel", "escape"})
    {
        SCOPED_TRACE(answer);
        dialogs.shown.clear();
        dialogs.answer(answer);
        clickOpen();
        ASSERT_EQ(1u, dialogs.shown.size());
        expectSaveQuestion(0);
        EXPECT_EQ(edited, composedDump(*panel));
        EXPECT_TRUE(panel->getModel().isDirty());
    }

    // No: opened, the changes are dropped, the screen shows the file.
    dialogs.shown.clear();
    dialogs.answer("No");
    dialogs.choose(file);
    clickOpen();
    ASSERT_EQ(2u, dialogs.shown.size());
    expectOpenChooser(1, documents());
    EXPECT_EQ(otherDump(), composedDump(*panel));
    EXPECT_FALSE(panel->getModel().isDirty());
    EXPECT_EQ("Torvex MIDI 5 - v2.0 - other.syx", title());
    EXPECT_EQ("3", shown(panel->midiChannelBox()));
    expectSelectorsShowTheCore(*panel);

    // Yes: the save chooser, the file written, then the open chooser.
    edit();
    const Bytes edited2 = composedDump(*panel);
    dialogs.shown.clear();
    dialogs.answer("Yes");
    dialogs.choose(saved);
    dialogs.choose(file);
    clickOpen();
    ASSERT_EQ(3u, dialogs.shown.size());
    expectSaveQuestion(0);
    // Each chooser starts at the file that is current at that moment: first other.syx from the
    // step above, then mine.syx, which the save has just made current.
    expectSaveChooser(1, file);
    expectOpenChooser(2, saved);
    // The edits went to mine.syx before the open replaced them in the panel, so the file and the
    // panel now differ.
    EXPECT_EQ(edited2, readBytes(saved));
    EXPECT_EQ(otherDump(), composedDump(*panel));
    EXPECT_EQ("Torvex MIDI 5 - v2.0 - other.syx", title());
}

TEST_F(DocumentTest, ErrorsAreErrorBoxesWithAnOkButton)
{
    startPanel();
    const std::string bad = path("short.syx");
    // 100 bytes is shorter than a dump, so the size check refuses the file.
    writeBytes(bad, Bytes(100, 0xF0));
    dialogs.choose(bad);
    dialogs.answer("OK");
    clickOpen();
    ASSERT_EQ(2u, dialogs.shown.size());
    // The panel had no changes, so no save question came first: box 0 is the chooser and box 1 the
    // error.
    expectError(1, "Error loading file '" + bad + "':\nNot a valid template file: wrong size");
    EXPECT_EQ(defaultTemplate(), composedDump(*panel));

    edit();
    dialogs.shown.clear();
    const std::string unwritable = path("no such folder/x.syx");
    dialogs.choose(unwritable);
    dialogs.answer("OK");
    clickSave();
    ASSERT_EQ(2u, dialogs.shown.size());
    expectSaveChooser(0, home + "/Documents/Torvex MIDI 5");
    expectError(1, "Error saving file '" + unwritable + "':\ncannot write '" + unwritable +
                       "': the folder '" + path("no such folder") + "' does not exist");
    // A failed save must keep the changes marked as unsaved, which the title shows with its
    // asterisk.
    EXPECT_TRUE(panel->getModel().isDirty());
    EXPECT_EQ("Torvex MIDI 5 - v2.0 *", title());
}

TEST_F(DocumentTest, DroppedFilesReachTheCore)
{
    startPanel();
    const std::string first = path("first.syx");
    writeBytes(first, otherDump());
    EXPECT_TRUE(panel->isInterestedInFileDrag({first.c_str(), "anything.txt"})) << "the core decides";

    // The first file is loaded; the missing second one raises no error box.
    panel->filesDropped({first.c_str(), path("missing.syx").c_str()}, 10, 10);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(otherDump(), composedDump(*panel));
    EXPECT_EQ(first, currentFile());
    EXPECT_EQ("Torvex MIDI 5 - v2.0 - first.syx", title());

    dialogs.answer("OK");
    panel->filesDropped({home.c_str()}, 0, 0);
    // The panel is still clean after the first drop, so the error is the only box.
    ASSERT_EQ(1u, dialogs.shown.size());
    expectError(0, "Error: cannot load a folder.");
}

TEST_F(DocumentTest, TheWindowClosesOnlyWhenTheSaveQuestionLetsIt)
{
    startPanel();
    EXPECT_TRUE(panel->canQuit());
    EXPECT_TRUE(dialogs.shown.empty());

    const struct
    {
        const char* answer;
        const char* chosen; // nullptr: no chooser
        bool quits;
    } cases[] = {
        {"Cancel", nullptr, false},
        {"escape", nullptr, false},
        {"No", nullptr, true},
        {"Yes", "", false}, // the chooser cancelled: the window stays, with the changes
        {"Yes", "quit.syx", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.answer);
        // Every round needs an unsaved change, or canQuit would ask nothing, as in the check
        // above.
        edit();
        dialogs.shown.clear();
        dialogs.answer(c.answer);
        // An empty name is passed on as it is to cancel the chooser; path("") would give the home
        // folder with a slash instead.
        if (c.chosen != nullptr)
            dialogs.choose(*c.chosen != 0 ? path(c.chosen) : "");
        EXPECT_EQ(c.quits, panel->canQuit());
        expectSaveQuestion(0);
        EXPECT_EQ(c.chosen != nullptr ? 2u : 1u, dialogs.shown.size());
        // Only a completed save clears the changes. "No" lets the window close but leaves the
        // model dirty, and "Yes" with a cancelled chooser does neither.
        EXPECT_EQ(!c.quits || std::string(c.answer) == "No", panel->getModel().isDirty());
    }
    // Relies on the last case being the one that saves to quit.syx.
    EXPECT_FALSE(panel->getModel().isDirty());
    EXPECT_EQ(composedDump(*panel), readBytes(path("quit.syx")));
}
