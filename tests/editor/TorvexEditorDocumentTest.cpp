// The editor's document flows without a window: open, save, drop, quit, start, a file handed over
// by a later start of the program, and the stored settings, with the save question, the file
// choosers and the error boxes in exactly the words the user sees. Answers may come at once or
// later; the flows go on when they arrive.

#include "EditorCoreTestSupport.h"

#include "Exception.h"
#include "FileUtils.h"
#include "TIniFile.h"

#include <filesystem>
#include <string>
#include <vector>

namespace
{

using namespace Vn;
using Buttons = TorvexQuestion::Buttons;

// The helpers compare the whole text of a box with this, line break included, so a change of
// wording in the editor has to be made here too.
const char* const kSaveQuestion = "You have made changes to the settings.\nDo you want to save them?";
const std::string kTitle = "Torvex MIDI 5 - v2.0";

// A valid dump that differs from the default template: program 5 steps with portamento, MIDI
// channel 3.
Bytes otherDump()
{
    // The channel byte at offset 688 counts from zero: the 2 stored here is the "3" the channel
    // selector shows once the dump is loaded.
    return templateWith({{blockStart(5) + 1, 3}, {688, 2}});
}

// Scripts the user: a test queues the answers with ui.answer and ui.choose in the order they will
// be needed, starts the flow, then looks up in ui.asked what was asked. The index given to the
// expect helpers counts from the last ui.asked.clear(), so a test that does not clear must go on
// counting across its flows.
class EditorCoreDocumentTest : public EditorCoreTest
{
protected:
    void expectSaveQuestion(size_t index)
    {
        // The bounds check has to be an ASSERT because the next line takes a reference into the
        // vector. A failed ASSERT leaves just this helper; the calling test runs on.
        ASSERT_LT(index, ui.asked.size());
        const ScriptedFrontEnd::Asked& a = ui.asked[index];
        EXPECT_FALSE(a.chooser);
        EXPECT_EQ(Buttons::YesNoCancel, a.buttons);
        EXPECT_EQ(kSaveQuestion, a.text);
    }

    // An error box also waits for an answer, so a test that expects one must queue
    // TorvexAnswer::Ok after the answers that lead up to it.
    void expectError(size_t index, const std::string& message)
    {
        ASSERT_LT(index, ui.asked.size());
        const ScriptedFrontEnd::Asked& a = ui.asked[index];
        EXPECT_FALSE(a.chooser);
        EXPECT_EQ(Buttons::Ok, a.buttons);
        EXPECT_EQ(message, a.text);
    }

    void expectChooser(size_t index, bool save, const std::string& startPath)
    {
        ASSERT_LT(index, ui.asked.size());
        // Stops here if the entry is a plain question, so that the checks below do not compare the
        // request of something that was no chooser.
        ASSERT_TRUE(ui.asked[index].chooser);
        const TorvexFileRequest& r = ui.asked[index].request;
        EXPECT_EQ(save ? "Save a Torvex MIDI 5 File" : "Open a Torvex MIDI 5 File", str(r.title));
        EXPECT_EQ(save ? "Select a file to overwrite, or type in a new file name:" : "Choose a file:",
                  str(r.prompt));
        EXPECT_EQ("*.syx", str(r.patterns));
        EXPECT_EQ("Torvex Settings File", str(r.typeName));
        EXPECT_EQ(startPath, str(r.initialPath));
        EXPECT_EQ(save, r.save);
    }
    void expectOpenChooser(size_t index, const std::string& startPath)
    {
        expectChooser(index, false, startPath);
    }
    void expectSaveChooser(size_t index, const std::string& startPath)
    {
        expectChooser(index, true, startPath);
    }

    // Runs a flow that takes a `then`, and checks that it ended exactly once.
    template <class Flow>
    void run(Flow flow)
    {
        // A counter instead of a flag, so that a flow which calls its continuation twice fails as
        // well as one that never calls it. The lambda refers to this local variable, so run()
        // suits flows that finish before they return; tests that hold answers back call the editor
        // directly.
        int ended = 0;
        flow([&ended] { ++ended; });
        EXPECT_EQ(1, ended) << "the flow ended once";
        EXPECT_EQ(0, editor->pendingQuestions());
        EXPECT_TRUE(ui.scriptUsedUp()) << "every scripted answer was asked for";
    }

    void clickOpen()
    {
        run([&](std::function<void()> then) { editor->open(then); });
    }
    void clickSave()
    {
        run([&](std::function<void()> then) { editor->save(then); });
    }
    void drop(const std::vector<std::string>& paths)
    {
        // Unlike run(), this does not check that the scripted answers were used up; tests that
        // care look at ui.scriptUsedUp() or the number of questions themselves.
        std::vector<KString> k;
        for (const std::string& p : paths)
            k.emplace_back(p.c_str());
        editor->filesDropped(k);
    }
    // The quit question; what the front end is told: may the program end.
    bool quit()
    {
        // Counting the answers tells a refusal from silence: if the editor never called back,
        // mayQuit would still be false and look like "stay".
        int answers = 0;
        bool mayQuit = false;
        editor->quit(
            [&](bool ok)
            {
                ++answers;
                mayQuit = ok;
            });
        EXPECT_EQ(1, answers);
        return mayQuit;
    }

    // The settings a previous run left, as the front end reads them before the start.
    void readSettings(const std::string& text)
    {
        TIniFile ini(KString(path("settings.kvps").c_str()));
        ini.ReadFromBuffer(text.c_str(), static_cast<int>(text.size()));
        editor->readSettings(ini);
    }

    // Gives back what the editor stores under a key of the "Current" section. A foreign entry is
    // put into the same section first and must survive, so writeSettings may add or replace its
    // own keys but not clear the section.
    std::string written(const char* key)
    {
        TIniFile ini(KString(path("written.kvps").c_str()));
        ini.WriteString("Current", "Other", "kept");
        editor->writeSettings(ini);
        EXPECT_EQ("kept", str(ini.ReadString("Current", "Other", "")));
        // Keeps an absent key apart from one stored with an empty value; the first-start test
        // relies on this when it expects "" for "File".
        if (!ini.ValueExists("Current", key))
            return "<missing>";
        return str(ini.ReadString("Current", key, ""));
    }

    // A started editor after reading the settings text.
    void startWith(const std::string& settings, const std::string& commandLineFile = {})
    {
        // The order matters: the settings must be read before start(), which picks the remembered
        // file and the documents folder from them. Answers must come at once here, since the start
        // has to be finished when this returns.
        makeEditor();
        readSettings(settings);
        bool done = false;
        editor->start(KString(commandLineFile.c_str()), [&done] { done = true; });
        EXPECT_TRUE(done);
        EXPECT_TRUE(ui.scriptUsedUp());
    }
};

} // namespace

// ---- open

TEST_F(EditorCoreDocumentTest, OpenLoadsTheChosenFileAndNamesItInTheTitle)
{
    startEditor();
    const std::string file = path("live set.syx");
    writeBytes(file, otherDump());
    ui.choose(file);
    clickOpen();

    ASSERT_EQ(1u, ui.asked.size()) << "no question without changes";
    expectOpenChooser(0, documents());
    EXPECT_EQ(otherDump(), composed());
    EXPECT_EQ(file, currentFile());
    EXPECT_EQ(kTitle + " - live set.syx", title());
    EXPECT_EQ("3", shown(SelMidiChannel));
    EXPECT_EQ("Program 1", shown(SelProgram));
    // The dumps differ in the block of program 5, which is not on show after loading, so it has to
    // be picked before its type can be checked.
    pick(SelProgram, "Program 5");
    EXPECT_EQ("Step Portamento", shown(SelProgramType));
}

TEST_F(EditorCoreDocumentTest, OpenStartsAtTheFileTheDocumentsFolderOrTheUsersDocuments)
{
    // The chooser starts at the current file if there is one, else in the documents folder if that
    // exists, else in the user's documents. The three states are set up one after the other, and
    // ui.asked is not cleared in between.
    startEditor();
    const std::string file = path("a.syx");
    writeBytes(file, otherDump());

    // An empty choice stands for a cancelled chooser.
    ui.choose("");
    clickOpen();
    expectOpenChooser(0, documents()); // the documents folder does not exist yet

    std::filesystem::create_directories(documentsFolder());
    ui.choose(path("no such file.syx"));
    clickOpen();
    expectOpenChooser(1, documentsFolder());

    EXPECT_EQ(2u, ui.asked.size()) << "a cancelled or vanished choice is no error";
    EXPECT_EQ(defaultTemplate(), composed());
    EXPECT_EQ("", currentFile());

    ui.choose(file);
    clickOpen();
    ui.choose("");
    clickOpen();
    // Index 3 because the choosers so far were the cancelled one (0), the vanished file (1) and
    // the successful open (2). Cancelling this one leaves the file opened before as the current
    // file.
    expectOpenChooser(3, file);
    EXPECT_EQ(file, currentFile());
}

TEST_F(EditorCoreDocumentTest, TheSaveQuestionComesBeforeOpeningOverChanges)
{
    startEditor();
    const std::string file = path("other.syx");
    writeBytes(file, otherDump());
    const std::string saved = path("mine.syx");

    // Cancel: nothing is asked or loaded.
    edit();
    const Bytes edited = composed();
    // Just one answer is queued: after Cancel a chooser would find the script empty, and the count
    // of one question below would fail.
    ui.answer(TorvexAnswer::Cancel);
    clickOpen();
    ASSERT_EQ(1u, ui.asked.size());
    expectSaveQuestion(0);
    EXPECT_EQ(edited, composed());
    EXPECT_TRUE(dirty());

    // No: opened, the changes are dropped.
    ui.asked.clear();
    ui.answer(TorvexAnswer::No);
    ui.choose(file);
    clickOpen();
    ASSERT_EQ(2u, ui.asked.size());
    expectOpenChooser(1, documents());
    EXPECT_EQ(otherDump(), composed());
    EXPECT_FALSE(dirty());

    // Yes: saved first, then opened.
    edit();
    const Bytes edited2 = composed();
    ui.asked.clear();
    ui.answer(TorvexAnswer::Yes);
    ui.choose(saved);
    ui.choose(file);
    clickOpen();
    ASSERT_EQ(3u, ui.asked.size());
    expectSaveQuestion(0);
    // The save chooser starts at other.syx, the current file at that moment. Saving makes mine.syx
    // current, which is why the open chooser after it starts there.
    expectSaveChooser(1, file);
    expectOpenChooser(2, saved);
    // The edited dump is in the file although the editor already shows the other one, so the save
    // took place before the load replaced the document.
    EXPECT_EQ(edited2, readBytes(saved));
    EXPECT_EQ(otherDump(), composed());
    EXPECT_EQ(file, currentFile());
    EXPECT_EQ(kTitle + " - other.syx", title());
}

TEST_F(EditorCoreDocumentTest, RefusedFilesAreReportedAndChangeNothing)
{
    startEditor();
    const std::string good = path("good.syx");
    writeBytes(good, otherDump());
    ui.choose(good);
    clickOpen();
    edit();
    const Bytes edited = composed();

    Bytes unmarked = otherDump();
    // Byte 689 is the last of the 690. The size stays right, so this dump gets past the size check
    // and is refused for its marker.
    unmarked[689] = 0;
    const struct
    {
        const char* name;
        Bytes content;
        const char* reason;
    } cases[] = {
        {"short.syx", Bytes(100, 0xF0), "Not a valid template file: wrong size"},
        {"older.syx", Bytes(546, 0xF0), "Not a valid template file: seems to be a Torvex MIDI 2 template"},
        {"unmarked.syx", unmarked, "Not a valid template file: MIDI markers missing"},
        {"empty.syx", Bytes(), "Not a valid template file: wrong size"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string bad = path(c.name);
        writeBytes(bad, c.content);
        ui.asked.clear();
        // The save question returns in every round because a refused load leaves the document
        // changed. Answering No merely allows the changes to be dropped; they go when a new dump
        // has been accepted.
        ui.answer(TorvexAnswer::No);
        ui.choose(bad);
        ui.answer(TorvexAnswer::Ok);
        clickOpen();

        ASSERT_EQ(3u, ui.asked.size());
        expectError(2, "Error loading file '" + bad + "':\n" + c.reason);
        EXPECT_EQ(edited, composed());
        EXPECT_EQ(good, currentFile());
        EXPECT_TRUE(dirty());
        EXPECT_EQ(kTitle + " - good.syx *", title());
    }
}

TEST_F(EditorCoreDocumentTest, TheTitleNamesTheFileAndMarksChanges)
{
    startEditor();
    EXPECT_EQ(kTitle, title());
    // Choosing another program moves the view and is no change to the dump, so the title stays
    // unmarked. Picking a duration afterwards does change it.
    pick(SelProgram, "Program 4");
    EXPECT_EQ(kTitle, title());
    pick(SelDuration, "2.04");
    EXPECT_EQ(kTitle + " *", title());

    ui.choose(path("live set.syx"));
    clickSave();
    EXPECT_EQ(kTitle + " - live set.syx", title());
    pick(SelOutputType, "Whammy & Clock");
    EXPECT_EQ(kTitle + " - live set.syx *", title());

    const int redraws = ui.changes;
    const Bytes dump = defaultTemplate();
    // Loading from memory drops the change mark but leaves the file name, so the title goes from
    // "live set.syx *" to "live set.syx". The front end must also be told to redraw.
    editor->loadFromMem(dump.data(), static_cast<int>(dump.size()));
    EXPECT_EQ(kTitle + " - live set.syx", title()) << "loaded from memory: the file stays";
    EXPECT_GT(ui.changes, redraws);

    // A refused dump from memory changes nothing.
    pick(SelOutputType, "Whammy & Clock");
    const Bytes edited = composed();
    // The buffer is a good dump, but the length passed is 546 instead of 690. The caller gets an
    // exception rather than an error box, and the edited document with its mark is untouched.
    EXPECT_THROW(editor->loadFromMem(dump.data(), 546), Exception);
    EXPECT_EQ(edited, composed());
    EXPECT_EQ(kTitle + " - live set.syx *", title());
}

// ---- save

TEST_F(EditorCoreDocumentTest, SaveAsksForAFileAndAppendsTheExtensionWithCase)
{
    // The extension is compared with case: "settings.SYX" does not count as ending in ".syx" and
    // becomes "settings.SYX.syx", "settings.syx" is taken as it is, and "settings" gets the ending
    // added.
    startEditor();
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
        // A longer file is already there, so a save that overwrote without truncating would leave
        // 310 of the 1000 old bytes behind the 690 new ones.
        if (c.longerFileThere)
            writeBytes(written, Bytes(1000, 0x55));
        edit();
        ui.asked.clear();
        ui.choose(path(c.chosen));
        clickSave();

        ASSERT_EQ(1u, ui.asked.size());
        expectSaveChooser(0, startPath);
        EXPECT_EQ(composed(), readBytes(written)) << "exactly the 690 bytes of the dump";
        EXPECT_EQ(written, currentFile());
        EXPECT_FALSE(dirty());
        EXPECT_EQ(kTitle + " - " + c.written, title());
        startPath = written; // the next save starts on the current file
    }
    EXPECT_TRUE(std::filesystem::is_directory(documentsFolder())) << "made for the first chooser";
    EXPECT_FALSE(std::filesystem::exists(path("settings.SYX")));
}

TEST_F(EditorCoreDocumentTest, AFailedOrCancelledSaveKeepsTheChanges)
{
    startEditor();
    const std::string good = path("good.syx");
    writeBytes(good, otherDump());
    ui.choose(good);
    clickOpen();
    edit();
    ui.asked.clear();

    ui.choose("");
    clickSave();
    ASSERT_EQ(1u, ui.asked.size()) << "a cancelled chooser ends without a message";

    const std::string unwritable = path("no such folder/x.syx");
    ui.choose(unwritable);
    ui.answer(TorvexAnswer::Ok);
    clickSave();
    // Three entries: the cancelled chooser from before, the chooser that named the missing folder,
    // and the error box.
    ASSERT_EQ(3u, ui.asked.size());
    // Two texts joined: the editor's frame with the file name, a line break, then the writer's own
    // reason. The chosen name already ends in ".syx", so it appears unchanged in both.
    expectError(2, "Error saving file '" + unwritable + "':\ncannot write '" + unwritable + "': the folder '" +
                       path("no such folder") + "' does not exist");
    EXPECT_EQ(good, currentFile());
    EXPECT_TRUE(dirty());
    EXPECT_EQ(kTitle + " - good.syx *", title());
    // The failed save went to another path, so the file that is still current must hold what was
    // loaded from it.
    EXPECT_EQ(otherDump(), readBytes(good));
}

// ---- drop and hand-over

TEST_F(EditorCoreDocumentTest, DroppingFilesLoadsTheFirstOnly)
{
    startEditor();
    const std::string first = path("first.syx");
    const std::string second = path("second.syx");
    writeBytes(first, otherDump());
    Bytes secondDump = defaultTemplate();
    secondDump[687] = 5;
    writeBytes(second, secondDump);

    // An empty drop is allowed and does nothing.
    drop({});
    EXPECT_EQ(defaultTemplate(), composed());

    // The third name does not exist. That no error box appears shows that the names after the
    // first are not even looked at.
    drop({first, second, path("missing.syx")});
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_EQ(otherDump(), composed());
    EXPECT_EQ(first, currentFile());
    EXPECT_EQ(kTitle + " - first.syx", title());
}

TEST_F(EditorCoreDocumentTest, DroppingAFolderIsRefusedBeforeTheSaveQuestion)
{
    startEditor();
    edit();
    // With unsaved changes there would normally be a save question first. Only an Ok is queued, so
    // the folder has to be refused before that question; the second dropped name is not tried in
    // its place.
    ui.answer(TorvexAnswer::Ok);
    drop({home.folder, path("first.syx")});
    ASSERT_EQ(1u, ui.asked.size());
    expectError(0, "Error: cannot load a folder.");
    EXPECT_TRUE(dirty());
}

TEST_F(EditorCoreDocumentTest, DroppingOverChangesAsksFirstAndReportsInvalidFiles)
{
    startEditor();
    const std::string file = path("dropped.syx");
    writeBytes(file, otherDump());
    Bytes unmarked = otherDump();
    unmarked[689] = 0;
    const std::string bad = path("unmarked.syx");
    writeBytes(bad, unmarked);

    edit();
    const Bytes edited = composed();
    ui.answer(TorvexAnswer::Cancel);
    drop({file});
    EXPECT_EQ(edited, composed());

    ui.answer(TorvexAnswer::No);
    ui.answer(TorvexAnswer::Ok);
    drop({bad});
    // Counted over both drops: the question answered with Cancel, the question answered with No,
    // then the error box.
    ASSERT_EQ(3u, ui.asked.size());
    expectSaveQuestion(0);
    expectSaveQuestion(1);
    expectError(2, "Error loading file '" + bad + "':\nNot a valid template file: MIDI markers missing");
    EXPECT_EQ(edited, composed());
    EXPECT_TRUE(dirty());

    // A missing file is the reader's message in the same frame.
    ui.asked.clear();
    ui.answer(TorvexAnswer::No);
    ui.answer(TorvexAnswer::Ok);
    drop({path("missing.syx")});
    ASSERT_EQ(2u, ui.asked.size());
    // Only the start of the message is compared; what follows "cannot open '" is left to the
    // reader.
    EXPECT_EQ(0u, ui.asked[1].text.find("Error loading file '" + path("missing.syx") + "':\ncannot open '"))
        << ui.asked[1].text;

    ui.answer(TorvexAnswer::No);
    drop({file});
    EXPECT_EQ(otherDump(), composed());
    EXPECT_EQ(file, currentFile());
    EXPECT_FALSE(dirty());
    EXPECT_TRUE(ui.scriptUsedUp());
}

TEST_F(EditorCoreDocumentTest, ALaterStartHandsItsFileToTheRunningEditor)
{
    const std::string file = path("handed.syx");
    writeBytes(file, otherDump());
    startEditor();

    // A later start without a file hands over an empty list or an empty name. Both must pass
    // without a question or a load.
    editor->handOver({}, KString(home.folder.c_str()));
    editor->handOver({KString()}, KString(home.folder.c_str()));
    EXPECT_TRUE(ui.asked.empty());

    // This pick is the unsaved change that makes the handed-over file raise the save question.
    pick(SelMidiChannel, "4");
    const Bytes edited = composed();
    ui.answer(TorvexAnswer::Cancel);
    editor->handOver({KString(file.c_str())}, KString("/"));
    EXPECT_EQ(edited, composed());

    ui.answer(TorvexAnswer::Ok);
    // The document is still changed here, yet the folder is refused without the save question, as
    // with a drop.
    editor->handOver({KString(home.folder.c_str())}, KString("/"));
    ASSERT_EQ(2u, ui.asked.size());
    expectError(1, "Error: cannot load a folder.");

    // A relative name is taken in the later start's working folder.
    ui.asked.clear();
    ui.answer(TorvexAnswer::No);
    // "handed.syx" is joined to the folder passed along, so the current file becomes the same
    // absolute path as in the direct hand-over above.
    editor->handOver({KString("handed.syx")}, KString(home.folder.c_str()));
    ASSERT_EQ(1u, ui.asked.size());
    expectSaveQuestion(0);
    EXPECT_EQ(otherDump(), composed());
    EXPECT_EQ(file, currentFile());
    EXPECT_FALSE(dirty());
}

// Checks the name handling alone, without an editor or files: empty arguments are skipped, a
// relative name is put behind the working folder, and ".", ".." and double slashes are resolved in
// the text. "../a.syx" in "/w/sub" gives "/w/a.syx". With no usable argument the result is empty.
TEST(EditorCommandLineTest, TheFileIsTheFirstNonEmptyArgumentTakenAsWrittenMadeAbsolute)
{
    const struct
    {
        std::vector<const char*> files;
        const char* workingFolder;
        std::string file;
    } cases[] = {
        {{"/music/live set.syx"}, "/w", "/music/live set.syx"},
        {{"live set.syx"}, "/home/u", "/home/u/live set.syx"},
        {{"a.syx", "b.syx"}, "/w", "/w/a.syx"},
        {{"", "x.syx"}, "/w", "/w/x.syx"},
        // Quotes, blanks and a leading '-' are part of the name.
        {{"a\"b c.syx"}, "/w", "/w/a\"b c.syx"},
        {{"take'"}, "/w", "/w/take'"},
        {{"'single.syx'"}, "/w", "/w/'single.syx'"},
        {{"-live.syx"}, "/w", "/w/-live.syx"},
        {{" dump.syx\t"}, "/w", "/w/ dump.syx\t"},
        {{"~/a.syx"}, "/w", "/w/~/a.syx"}, // a shell expands ~; a name that still holds it is literal
        {{"./a.syx"}, "/w/sub", "/w/sub/a.syx"},
        {{"../a.syx"}, "/w/sub", "/w/a.syx"},
        {{"sub//deeper/../a.syx"}, "/w", "/w/sub/a.syx"},
        {{"/music/./old/../a.syx"}, "/w", "/music/a.syx"},
        {{}, "/w", ""},
        {{"", ""}, "/w", ""},
    };
    for (const auto& c : cases)
    {
        std::vector<KString> files;
        for (const char* f : c.files)
            files.emplace_back(f);
        EXPECT_EQ(c.file, str(TorvexEditor::fileFromArguments(files, KString(c.workingFolder))))
            << c.files.size() << " files, first [" << (c.files.empty() ? "" : c.files[0]) << "] in "
            << c.workingFolder;
    }
}

// ---- quit

TEST_F(EditorCoreDocumentTest, QuittingAsksTheSaveQuestionOnlyOverChanges)
{
    startEditor();
    EXPECT_TRUE(quit());
    EXPECT_TRUE(ui.asked.empty());

    const struct
    {
        TorvexAnswer answer;
        const char* chosen; // nullptr: no chooser; "": cancelled
        bool quits;
        bool saved;
    } cases[] = {
        {TorvexAnswer::Cancel, nullptr, false, false},
        {TorvexAnswer::No, nullptr, true, false},
        {TorvexAnswer::Yes, "", false, false}, // the chooser cancelled: stays, as Cancel does
        {TorvexAnswer::Yes, "no such folder/quit.syx", false, false}, // the save failed: stays after its error
        {TorvexAnswer::Yes, "quit.syx", true, true},
    };
    // The successful save has to stay the last case, since every earlier round checks that
    // quit.syx does not exist yet.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.chosen != nullptr ? c.chosen : "no chooser"));
        edit();
        ui.asked.clear();
        ui.answer(c.answer);
        // The slash in the chosen name marks the case whose folder is missing; it is the one that
        // needs an Ok for the error box.
        const bool fails = c.chosen != nullptr && std::string(c.chosen).find('/') != std::string::npos;
        // The empty choice is passed on as it is, because path("") would not be empty and so no
        // longer mean a cancelled chooser.
        if (c.chosen != nullptr)
            ui.choose(*c.chosen != 0 ? path(c.chosen) : "");
        if (fails)
            ui.answer(TorvexAnswer::Ok);
        EXPECT_EQ(c.quits, quit());
        expectSaveQuestion(0);
        // One for the save question, one more if a chooser follows, one more if the write fails:
        // Cancel gives 1, a cancelled chooser 2, the missing folder 3.
        EXPECT_EQ((c.chosen != nullptr ? 2u : 1u) + (fails ? 1u : 0u), ui.asked.size());
        // Answering No lets the program end without clearing the change mark; only a completed
        // save clears it.
        EXPECT_EQ(!c.saved, dirty());
        EXPECT_EQ(c.saved, std::filesystem::exists(path("quit.syx")));
        EXPECT_TRUE(ui.scriptUsedUp());
    }
    EXPECT_EQ(composed(), readBytes(path("quit.syx")));
}

// Yes, then no save: the chooser cancelled or the write refused. Every flow that asked stops
// there as Cancel stops it, with the changes on screen and still marked, whatever it would have
// done next (open a file, take a dropped or handed-over one, start a new document, quit).
TEST_F(EditorCoreDocumentTest, AYesWhoseSaveDoesNotHappenStopsTheFlowThatAsked)
{
    startEditor();
    const std::string other = path("other.syx");
    writeBytes(other, otherDump());
    const std::string unwritable = path("no such folder/x.syx");
    const struct
    {
        const char* name;
        // Only quit reports whether the caller may go on; the other flows have no such result and
        // return a fixed false. Open and new run through run(), which also checks that their
        // continuation is called once even when the flow stops early: it means "ended", not
        // "done".
        std::function<bool()> flow; // true: the flow said the caller may go on
    } flows[] = {
        {"open",
         [this]
         {
             clickOpen();
             return false;
         }},
        {"drop",
         [this, &other]
         {
             drop({other});
             return false;
         }},
        {"a file a later start hands over",
         [this, &other]
         {
             editor->openOffered(KString(other.c_str()));
             return false;
         }},
        {"new",
         [this]
         {
             run([&](std::function<void()> then) { editor->newDocument(then); });
             return false;
         }},
        {"quit", [this] { return quit(); }},
    };
    // Both ways of not saving are tried on every flow with the same editor. As no round loads or
    // saves anything, there is never a current file, which is why the expected title is the plain
    // one with " *".
    for (const auto& f : flows)
        for (const bool refused : {false, true})
        {
            SCOPED_TRACE(std::string(f.name) + (refused ? ", the save refused" : ", the chooser cancelled"));
            edit();
            const Bytes edited = composed();
            const std::string fileBefore = currentFile();
            ui.asked.clear();
            ui.answer(TorvexAnswer::Yes);
            ui.choose(refused ? unwritable : "");
            if (refused)
                ui.answer(TorvexAnswer::Ok);
            EXPECT_FALSE(f.flow()) << "the caller was told to stop";
            ASSERT_EQ(refused ? 3u : 2u, ui.asked.size()) << "nothing is asked after the save";
            expectSaveQuestion(0);
            expectSaveChooser(1, fileBefore.empty() ? documentsFolder() : fileBefore);
            EXPECT_EQ(edited, composed()) << "the changes stay";
            EXPECT_TRUE(dirty());
            EXPECT_EQ(fileBefore, currentFile());
            EXPECT_EQ(kTitle + " *", title());
            EXPECT_TRUE(ui.scriptUsedUp());
        }
    // A refused save must not create the missing folder on its way to the error.
    EXPECT_FALSE(std::filesystem::exists(path("no such folder")));
}

// ---- answers that come later

TEST_F(EditorCoreDocumentTest, FlowsGoOnWhenTheAnswersComeLater)
{
    startEditor();
    const std::string file = path("late.syx");
    writeBytes(file, otherDump());
    const std::string saved = path("saved first.syx");
    edit();
    const Bytes edited = composed();

    // From here on the front end keeps each answer as a callback in ui.held instead of giving it
    // at once, so open() returns while its first question is still waiting.
    ui.hold = true;
    ui.answer(TorvexAnswer::Yes);
    ui.choose(saved);
    ui.choose(file);
    int ended = 0;
    editor->open([&ended] { ++ended; });

    // Each answer is held: the flow waits at the save question, then at each chooser.
    const size_t expectedAsked[] = {1, 2, 3};
    for (size_t asked : expectedAsked)
    {
        ASSERT_EQ(asked, ui.asked.size());
        EXPECT_EQ(1, editor->pendingQuestions());
        EXPECT_EQ(0, ended);
        EXPECT_EQ(edited, composed()) << "nothing happens before the answer";
        // The callback is taken out of the queue before it is called, because calling it makes the
        // flow ask its next question and put a new callback into the same queue.
        std::function<void()> next = std::move(ui.held.front());
        ui.held.pop_front();
        next();
    }
    expectSaveQuestion(0);
    expectSaveChooser(1, documentsFolder());
    expectOpenChooser(2, saved);
    EXPECT_EQ(1, ended);
    EXPECT_EQ(0, editor->pendingQuestions());
    EXPECT_EQ(edited, readBytes(saved));
    EXPECT_EQ(otherDump(), composed());
    EXPECT_EQ(kTitle + " - late.syx", title());

    // An editor deleted while a question is open: the late answer does nothing.
    edit();
    ui.answer(TorvexAnswer::Yes);
    editor->quit([](bool) { ADD_FAILURE() << "an answer reached a deleted editor"; });
    ASSERT_EQ(1u, ui.held.size());
    // The callback of the open question outlives the editor. Running it afterwards must neither
    // touch the deleted object nor call the quit continuation, which would report a failure.
    editor.reset();
    ui.release();
    EXPECT_FALSE(std::filesystem::exists(path("quit.syx")));
}

// ---- start and stored settings

TEST_F(EditorCoreDocumentTest, AFirstStartShowsTheDefaultTemplateAndRemembersNoFile)
{
    startWith("");
    EXPECT_EQ(defaultTemplate(), composed());
    EXPECT_EQ(kTitle, title());
    EXPECT_FALSE(dirty());
    EXPECT_EQ(home.folder + "/Documents/Torvex MIDI 5", str(editor->getDocumentsFolder()));
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_EQ(0, ui.quits);
    // Empty, not "<missing>": the key is written even when there is no current file.
    EXPECT_EQ("", written("File"));
    EXPECT_EQ(home.folder + "/Documents/Torvex MIDI 5", written("DocumentsDir"));
}

TEST_F(EditorCoreDocumentTest, TheSettingsNameTheFileAndTheDocumentsFolderAndAreWrittenBack)
{
    const std::string docs = path("my dumps");
    std::filesystem::create_directories(docs);
    const std::string remembered = path("remembered.syx");
    writeBytes(remembered, otherDump());
    const std::string opened = path("opened.syx");
    writeBytes(opened, defaultTemplate());

    startWith("[Current]\nFile=" + remembered + "\nDocumentsDir=" + docs + "\n");
    EXPECT_EQ(docs, str(editor->getDocumentsFolder()));
    EXPECT_EQ(otherDump(), composed());
    EXPECT_EQ(remembered, currentFile());
    EXPECT_EQ(kTitle + " - remembered.syx", title());
    EXPECT_FALSE(dirty());

    // Opening elsewhere moves the current file, not the documents folder.
    ui.choose(opened);
    clickOpen();
    EXPECT_EQ(opened, written("File"));
    EXPECT_EQ(docs, written("DocumentsDir"));
}

TEST_F(EditorCoreDocumentTest, WithoutACurrentFileTheChoosersStartInTheStoredDocumentsFolder)
{
    // The folder is only named in the settings and not created, so the three choosers show when it
    // comes into being. Even a cancelled save leaves it behind, and from then on opening starts
    // there.
    const std::string docs = path("my dumps");
    startWith("[Current]\nDocumentsDir=" + docs + "\n");

    ui.choose("");
    clickOpen();
    ui.choose("");
    clickSave();
    ui.choose("");
    clickOpen();

    ASSERT_EQ(3u, ui.asked.size());
    expectOpenChooser(0, documents()); // the stored folder does not exist yet
    expectSaveChooser(1, docs);        // saving makes it
    expectOpenChooser(2, docs);
    EXPECT_TRUE(std::filesystem::is_directory(docs));
}

TEST_F(EditorCoreDocumentTest, ARememberedFileThatIsGoneStaysTheDocumentsName)
{
    // The file is never written before the start. The missing file is no error: the default
    // template is shown under the remembered name, and a save can bring the file back.
    const std::string file = path("gone.syx");
    startWith("[Current]\nFile=" + file + "\n");
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_EQ(defaultTemplate(), composed());
    EXPECT_EQ(file, currentFile());
    EXPECT_EQ(kTitle + " - gone.syx", title());

    ui.choose(file);
    clickSave();
    ASSERT_EQ(1u, ui.asked.size());
    expectSaveChooser(0, file); // the chooser offers the remembered path
    EXPECT_EQ(defaultTemplate(), readBytes(file));
}

// In contrast to a file that is gone, one that exists but cannot be loaded loses its place as
// current file. The settings are then written with an empty name, so the next start does not try
// it again.
TEST_F(EditorCoreDocumentTest, ARememberedFileThatIsNoDumpIsForgottenSilently)
{
    const std::string file = path("broken.syx");
    writeBytes(file, Bytes(546, 0xF0));
    startWith("[Current]\nFile=" + file + "\n");
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_EQ(defaultTemplate(), composed());
    EXPECT_EQ("", currentFile());
    // The title was set from the settings before the load and still names the file.
    EXPECT_EQ(std::string(kTitle) + " - broken.syx", title());
    EXPECT_EQ("", written("File"));
}

TEST_F(EditorCoreDocumentTest, AFileOnTheCommandLineIsOpenedInsteadOfTheRememberedOne)
{
    const std::string remembered = path("remembered.syx");
    // The remembered file is valid and holds the default template, so loading it by mistake would
    // show in the comparison with the other dump.
    writeBytes(remembered, defaultTemplate());
    const std::string named = path("live set.syx");
    writeBytes(named, otherDump());

    startWith("[Current]\nFile=" + remembered + "\n", named);
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_EQ(otherDump(), composed());
    EXPECT_EQ(named, currentFile());
    EXPECT_EQ(kTitle + " - live set.syx", title());
    EXPECT_FALSE(dirty());
}

TEST_F(EditorCoreDocumentTest, ACommandLineFileThatCannotBeOpenedIsReportedAndTheDefaultTemplateShown)
{
    const std::string remembered = path("remembered.syx");
    // The remembered file could be loaded and differs from the default template. That the template
    // appears shows that a failed command-line file does not fall back to the remembered one.
    writeBytes(remembered, otherDump());
    const std::string bad = path("bad.syx");
    // One byte more than the 690 of a dump: the size has to match exactly, not just be large
    // enough.
    writeBytes(bad, Bytes(691, 0xF0));
    const struct
    {
        std::string file;
        std::string message;
    } cases[] = {
        {bad, "Error loading file '" + bad + "':\nNot a valid template file: wrong size"},
        {home.folder, "Error: cannot load a folder."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        ui.asked.clear();
        ui.answer(TorvexAnswer::Ok);
        startWith("[Current]\nFile=" + remembered + "\n", c.file);
        ASSERT_EQ(1u, ui.asked.size());
        expectError(0, c.message);
        EXPECT_EQ(defaultTemplate(), composed());
        EXPECT_EQ("", currentFile());
        EXPECT_EQ(kTitle, title());
        // The error box does not end the program; the user is left with a fresh document.
        EXPECT_EQ(0, ui.quits);
    }
}

TEST_F(EditorCoreDocumentTest, TheStartWaitsForALateAnswerToItsErrorBox)
{
    const std::string bad = path("bad.syx");
    writeBytes(bad, Bytes(10, 0xF0));
    // Set up by hand because startWith() demands that the start is finished when it returns, while
    // here the error box is kept open.
    makeEditor();
    ui.hold = true;
    ui.answer(TorvexAnswer::Ok);
    bool done = false;
    editor->start(KString(bad.c_str()), [&done] { done = true; });
    EXPECT_FALSE(done);
    EXPECT_EQ(TorvexDumpModel::NoProgram, editor->currentProgram()) << "nothing shown before the answer";
    ui.release();
    EXPECT_TRUE(done);
    // Only after the box has been answered is the first program shown and the start reported as
    // done.
    EXPECT_EQ(1, editor->currentProgram());
    EXPECT_EQ(defaultTemplate(), composed());
}
