// The document flows of the panel: open, save, drop and quit, with the save question, the file
// choosers and the error boxes exactly as the user sees them.

#include "PanelTestSupport.h"

#include <string>
#include <vector>

namespace
{

const char* const kSaveQuestion = "You have made changes to the settings.\nDo you want to save them?";
const std::vector<std::string> kYesNoCancel = {"Yes", "No", "Cancel"};

// A valid dump that differs from the default template: program 5 steps with portamento, MIDI
// channel 3.
Bytes otherDump()
{
    Bytes d = defaultTemplate();
    d[blockStart(5) + 1] = 3;
    d[688] = 2;
    return d;
}

class DocumentTest : public PanelTest
{
protected:
    // A user's edit: another MIDI channel.
    void edit()
    {
        pick(panel->midiChannelBox(), shown(panel->midiChannelBox()) == "7" ? "8" : "7");
        ASSERT_TRUE(panel->getModel().isDirty());
    }

    std::string currentFile() { return panel->getModel().getCurrentFile().c_str(); }

    void expectSaveQuestion(size_t index)
    {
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

    void clickOpen() { panel->buttonClicked(panel->fileOpenButton()); }
    void clickSave() { panel->buttonClicked(panel->fileSaveButton()); }

    std::string documents() const { return home + "/Documents"; }
    std::string documentsFolder() const { return home + "/Documents/Torvex MIDI 5"; }
};

} // namespace

TEST_F(DocumentTest, OpenLoadsTheChosenFileAndNamesItInTheTitle)
{
    startPanel();
    const std::string file = path("live set.syx");
    writeBytes(file, otherDump());
    dialogs.choose(file);
    clickOpen();

    ASSERT_EQ(1u, dialogs.shown.size()) << "no question without changes";
    expectOpenChooser(0, documents());
    EXPECT_EQ(otherDump(), composedDump(*panel));
    EXPECT_EQ(file, currentFile());
    EXPECT_EQ("Torvex MIDI 5 - v2.0 - live set.syx", title());
    EXPECT_EQ("3", shown(panel->midiChannelBox()));
    EXPECT_EQ("Program 1", shown(panel->programBox()));
    pick(panel->programBox(), "Program 5");
    EXPECT_EQ("Step Portamento", shown(panel->programTypeBox()));
}

TEST_F(DocumentTest, OpenStartsAtTheFileTheDocumentsFolderOrTheUsersDocuments)
{
    startPanel();
    const std::string file = path("a.syx");
    writeBytes(file, otherDump());

    dialogs.choose("");
    clickOpen();
    expectOpenChooser(0, documents()); // the documents folder does not exist yet

    ASSERT_TRUE(juce::File(documentsFolder()).createDirectory());
    dialogs.choose(path("no such file.syx"));
    clickOpen();
    expectOpenChooser(1, documentsFolder());

    EXPECT_EQ(2u, dialogs.shown.size()) << "a cancelled or vanished choice is no error";
    EXPECT_EQ(defaultTemplate(), composedDump(*panel));
    EXPECT_EQ("", currentFile());

    dialogs.choose(file);
    clickOpen();
    dialogs.choose("");
    clickOpen();
    expectOpenChooser(3, file);
    EXPECT_EQ(file, currentFile());
}

TEST_F(DocumentTest, TheSaveQuestionComesBeforeOpeningOverChanges)
{
    startPanel();
    const std::string file = path("other.syx");
    writeBytes(file, otherDump());
    const std::string saved = path("mine.syx");

    // Cancel: nothing is asked or loaded.
    edit();
    const Bytes edited = composedDump(*panel);
    dialogs.answer("Cancel");
    clickOpen();
    ASSERT_EQ(1u, dialogs.shown.size());
    expectSaveQuestion(0);
    EXPECT_EQ(edited, composedDump(*panel));
    EXPECT_TRUE(panel->getModel().isDirty());

    // No: opened, the changes are dropped.
    dialogs.shown.clear();
    dialogs.answer("No");
    dialogs.choose(file);
    clickOpen();
    ASSERT_EQ(2u, dialogs.shown.size());
    expectOpenChooser(1, documents());
    EXPECT_EQ(otherDump(), composedDump(*panel));
    EXPECT_FALSE(panel->getModel().isDirty());

    // Yes: saved first, then opened.
    edit();
    const Bytes edited2 = composedDump(*panel);
    dialogs.shown.clear();
    dialogs.answer("Yes");
    dialogs.choose(saved);
    dialogs.choose(file);
    clickOpen();
    ASSERT_EQ(3u, dialogs.shown.size());
    expectSaveQuestion(0);
    expectSaveChooser(1, file);
    expectOpenChooser(2, saved);
    EXPECT_EQ(edited2, readBytes(saved));
    EXPECT_EQ(otherDump(), composedDump(*panel));
    EXPECT_EQ(file, currentFile());
    EXPECT_EQ("Torvex MIDI 5 - v2.0 - other.syx", title());
}

TEST_F(DocumentTest, AnInvalidFileIsReportedAndChangesNothing)
{
    startPanel();
    const std::string good = path("good.syx");
    writeBytes(good, otherDump());
    dialogs.choose(good);
    clickOpen();
    edit();
    const Bytes edited = composedDump(*panel);

    const std::string bad = path("short.syx");
    writeBytes(bad, Bytes(100, 0xF0));
    dialogs.shown.clear();
    dialogs.answer("No");
    dialogs.choose(bad);
    dialogs.answer("OK");
    clickOpen();

    ASSERT_EQ(3u, dialogs.shown.size());
    expectError(2, "Error loading file '" + bad + "':\nNot a valid template file: wrong size");
    EXPECT_EQ(edited, composedDump(*panel));
    EXPECT_EQ(good, currentFile());
    EXPECT_TRUE(panel->getModel().isDirty());
    EXPECT_EQ("Torvex MIDI 5 - v2.0 - good.syx *", title());
}

TEST_F(DocumentTest, SaveAsksForAFileAndAppendsTheExtensionWithCase)
{
    startPanel();
    const struct
    {
        const char* chosen;
        const char* written;
        bool longerFileThere;
    } cases[] = {
        {"settings.SYX", "settings.SYX.syx", false},
        {"settings.syx", "settings.syx", true},
        {"settings", "settings.syx", false},
    };
    std::string startPath = documentsFolder();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.chosen);
        const std::string written = path(c.written);
        if (c.longerFileThere)
            writeBytes(written, Bytes(1000, 0x55));
        edit();
        dialogs.shown.clear();
        dialogs.choose(path(c.chosen));
        clickSave();

        ASSERT_EQ(1u, dialogs.shown.size());
        expectSaveChooser(0, startPath);
        EXPECT_EQ(composedDump(*panel), readBytes(written)) << "exactly the 690 bytes of the dump";
        EXPECT_EQ(written, currentFile());
        EXPECT_FALSE(panel->getModel().isDirty());
        EXPECT_EQ("Torvex MIDI 5 - v2.0 - " + std::string(c.written), title());
        startPath = written; // the next save starts on the current file
    }
    EXPECT_TRUE(juce::File(documentsFolder()).isDirectory()) << "made for the first chooser";
    EXPECT_FALSE(juce::File(path("settings.SYX")).exists());
}

TEST_F(DocumentTest, AFailedOrCancelledSaveKeepsTheChanges)
{
    startPanel();
    const std::string good = path("good.syx");
    writeBytes(good, otherDump());
    dialogs.choose(good);
    clickOpen();
    edit();
    dialogs.shown.clear();

    dialogs.choose("");
    clickSave();
    ASSERT_EQ(1u, dialogs.shown.size()) << "a cancelled chooser ends without a message";

    const std::string unwritable = path("no such folder/x.syx");
    dialogs.choose(unwritable);
    dialogs.answer("OK");
    clickSave();
    ASSERT_EQ(3u, dialogs.shown.size());
    expectError(2, "Error saving file '" + unwritable + "':\ncannot write '" + unwritable + "': the folder '" +
                       path("no such folder") + "' does not exist");
    EXPECT_EQ(good, currentFile());
    EXPECT_TRUE(panel->getModel().isDirty());
    EXPECT_EQ("Torvex MIDI 5 - v2.0 - good.syx *", title());
    EXPECT_EQ(otherDump(), readBytes(good));
}

TEST_F(DocumentTest, DroppingFilesLoadsTheFirstOnly)
{
    startPanel();
    const std::string first = path("first.syx");
    const std::string second = path("second.syx");
    writeBytes(first, otherDump());
    Bytes secondDump = defaultTemplate();
    secondDump[687] = 5;
    writeBytes(second, secondDump);
    EXPECT_TRUE(panel->isInterestedInFileDrag({first.c_str(), "anything.txt"}));

    panel->filesDropped({}, 10, 10);
    EXPECT_EQ(defaultTemplate(), composedDump(*panel));

    panel->filesDropped({first.c_str(), second.c_str(), path("missing.syx").c_str()}, 10, 10);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(otherDump(), composedDump(*panel));
    EXPECT_EQ(first, currentFile());
    EXPECT_EQ("Torvex MIDI 5 - v2.0 - first.syx", title());
}

TEST_F(DocumentTest, DroppingAFolderIsRefusedBeforeTheSaveQuestion)
{
    startPanel();
    edit();
    dialogs.answer("OK");
    panel->filesDropped({home.c_str(), path("first.syx").c_str()}, 0, 0);
    ASSERT_EQ(1u, dialogs.shown.size());
    expectError(0, "Error: cannot load a folder.");
    EXPECT_TRUE(panel->getModel().isDirty());
}

TEST_F(DocumentTest, DroppingOverChangesAsksFirstAndReportsInvalidFiles)
{
    startPanel();
    const std::string file = path("dropped.syx");
    writeBytes(file, otherDump());
    Bytes unmarked = otherDump();
    unmarked[689] = 0;
    const std::string bad = path("unmarked.syx");
    writeBytes(bad, unmarked);

    edit();
    const Bytes edited = composedDump(*panel);
    dialogs.answer("Cancel");
    panel->filesDropped({file.c_str()}, 0, 0);
    EXPECT_EQ(edited, composedDump(*panel));

    dialogs.answer("No");
    dialogs.answer("OK");
    panel->filesDropped({bad.c_str()}, 0, 0);
    ASSERT_EQ(3u, dialogs.shown.size());
    expectSaveQuestion(0);
    expectSaveQuestion(1);
    expectError(2, "Error loading file '" + bad + "':\nNot a valid template file: MIDI markers missing");
    EXPECT_EQ(edited, composedDump(*panel));
    EXPECT_TRUE(panel->getModel().isDirty());

    dialogs.answer("No");
    panel->filesDropped({file.c_str()}, 0, 0);
    EXPECT_EQ(otherDump(), composedDump(*panel));
    EXPECT_EQ(file, currentFile());
    EXPECT_FALSE(panel->getModel().isDirty());
}

TEST_F(DocumentTest, QuittingAsksTheSaveQuestionOnlyOverChanges)
{
    startPanel();
    EXPECT_TRUE(panel->canQuit());
    EXPECT_TRUE(dialogs.shown.empty());

    const struct
    {
        const char* answer;
        const char* chosen; // nullptr: no chooser; "": cancelled
        bool quits;
        bool saved;
    } cases[] = {
        {"Cancel", nullptr, false, false},
        {"escape", nullptr, false, false},
        {"No", nullptr, true, false},
        {"Yes", "", true, false}, // the chooser cancelled: quits without saving
        {"Yes", "quit.syx", true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.answer) + (c.chosen != nullptr ? std::string(" + '") + c.chosen + "'" : ""));
        edit();
        dialogs.shown.clear();
        dialogs.answer(c.answer);
        if (c.chosen != nullptr)
            dialogs.choose(*c.chosen != 0 ? path(c.chosen) : "");
        EXPECT_EQ(c.quits, panel->canQuit());
        expectSaveQuestion(0);
        EXPECT_EQ(c.chosen != nullptr ? 2u : 1u, dialogs.shown.size());
        EXPECT_EQ(!c.saved, panel->getModel().isDirty() != 0);
        EXPECT_EQ(c.saved, juce::File(path("quit.syx")).exists());
    }
    EXPECT_EQ(composedDump(*panel), readBytes(path("quit.syx")));
}
