// Starting and ending the editor in the window: the settings file read at start and written at
// the end, the port opened again, and the command line of this start or of a later one, taken in
// the working folder. Which file a start shows is the core's rule (TorvexEditorDocumentTest).

#include "PanelTestSupport.h"

#include "FileUtils.h"
#include "TIniFile.h"

#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace
{

// Program 2 steps without portamento, slow loop portamento.
Bytes otherDump()
{
    return templateWith({{blockStart(2) + 1, 1}, {685, 45}});
}

class StartTest : public PanelTest
{
protected:
    // Writes the settings file a previous run left.
    void writeSettings(const std::string& text)
    {
        const std::string file = settingsFileBeforePanel();
        ASSERT_TRUE(juce::File(file).getParentDirectory().createDirectory());
        writeText(file, text);
    }

    std::string rememberedSettings(const std::string& file) { return "[Current]\nFile=" + file + "\n"; }

    // The settings file as the last run wrote it.
    std::string setting(const char* section, const char* key)
    {
        Vn::TIniFile ini(Vn::KString(settingsFileBeforePanel().c_str()));
        ini.ReadFromFileNoException();
        if (!ini.ValueExists(section, key))
            return "<missing>";
        return ini.ReadString(section, key, "").c_str();
    }

    std::string currentFile() { return panel->getModel().getCurrentFile().c_str(); }
};

} // namespace

TEST_F(StartTest, AFirstStartShowsTheDefaultTemplateAndWritesTheSettingsAtTheEnd)
{
    startPanel();
    EXPECT_EQ(defaultTemplate(), composedDump(*panel));
    EXPECT_EQ("Torvex MIDI 5 - v2.0", title());
    EXPECT_EQ(home + "/.Torvex Halden/panel_tests.kvps", settingsFile());
    EXPECT_EQ(home + "/Documents/Torvex MIDI 5", std::string(panel->getDocumentsFolder().c_str()));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(panel->isStarted());

    closePanel();
    EXPECT_EQ("", setting("Current", "File"));
    EXPECT_EQ(home + "/Documents/Torvex MIDI 5", setting("Current", "DocumentsDir"));
    EXPECT_NE("<missing>", setting("Current", "MainLeft"));
    EXPECT_NE("<missing>", setting("Current", "MainTop"));
}

TEST_F(StartTest, TheSettingsFileIsReadAtStartAndWrittenBackWhole)
{
    const std::string docs = path("my dumps");
    ASSERT_TRUE(juce::File(docs).createDirectory());
    const std::string remembered = path("remembered.syx");
    writeBytes(remembered, otherDump());
    const std::string opened = path("opened.syx");
    writeBytes(opened, defaultTemplate());
    writeSettings("[Current]\nFile=" + remembered + "\nDocumentsDir=" + docs +
                  "\nMainLeft=120\nMainTop=80\nOther=kept\n[Elsewhere]\nKey=value\n");

    startPanel();
    EXPECT_EQ(docs, std::string(panel->getDocumentsFolder().c_str()));
    EXPECT_EQ(juce::Point<int>(120, 80), panel->getPosition()) << "the window is placed as stored";
    EXPECT_EQ(otherDump(), composedDump(*panel));

    // Opening elsewhere moves the current file, not the documents folder.
    dialogs.choose(opened);
    panel->buttonClicked(panel->fileOpenButton());
    choosePort();
    closePanel();

    EXPECT_EQ(opened, setting("Current", "File"));
    EXPECT_EQ(docs, setting("Current", "DocumentsDir"));
    EXPECT_EQ("120", setting("Current", "MainLeft"));
    EXPECT_EQ("80", setting("Current", "MainTop"));
    EXPECT_EQ("kept", setting("Current", "Other"));
    EXPECT_EQ("value", setting("Elsewhere", "Key"));
    // The MIDI layer's sections: the open output port and the selector's alias.
    EXPECT_NE(std::string::npos, setting("MIDI.out", "Name0").find(kPortName));
    Vn::TIniFile ini(Vn::KString(settingsFileBeforePanel().c_str()));
    ini.ReadFromFileNoException();
    EXPECT_TRUE(ini.SectionExists("MIDI.alias"));
}

TEST_F(StartTest, AStartRemovesWhatAKilledRunLeftOfTheSettingsFile)
{
    writeSettings("[Current]\nMainLeft=120\nMainTop=80\n");
    const juce::File settings(settingsFileBeforePanel());
    const std::string folder = settings.getParentDirectory().getFullPathName().toStdString();
    const std::string stem = folder + "/." + settings.getFileName().toStdString() + ".";
    // The temporary file of a run killed while writing the settings, long ago, and one that a
    // writer made a moment ago.
    writeText(stem + "Ab12Cd", "[Current]\nMainLe");
    const timespec hourAgo{time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (stem + "Ab12Cd").c_str(), times, 0));
    writeText(stem + "Young1", "[Current]\nMainLe");

    startPanel();
    EXPECT_FALSE(juce::File(stem + "Ab12Cd").exists());
    EXPECT_TRUE(juce::File(stem + "Young1").exists());
    EXPECT_EQ(juce::Point<int>(120, 80), panel->getPosition());
}

TEST_F(StartTest, TheChosenPortIsOpenAgainAtTheNextStart)
{
    startPanel();
    choosePort();
    closePanel();

    startPanel();
    EXPECT_TRUE(pumpUntil([&] { return panel->midiPortBox()->getText().contains(kPortName); }, 5000));
    EXPECT_TRUE(panel->sendButton()->isEnabled());
}

TEST_F(StartTest, TheCommandLineIsTakenInTheWorkingFolderAndItsErrorsAreBoxes)
{
    const std::string remembered = path("remembered.syx");
    writeBytes(remembered, defaultTemplate());
    writeSettings(rememberedSettings(remembered));
    const std::string named = path("live set.syx");
    writeBytes(named, otherDump());
    const std::string bad = path("bad.syx");
    writeBytes(bad, Bytes(691, 0xF0));

    // A relative name is taken in the working folder, which the test bench makes the home folder.
    const struct
    {
        juce::StringArray files;
        std::string file;  // the document's file afterwards
        std::string error; // the error box's message, "" for none
    } cases[] = {
        {juce::StringArray(juce::String(named)), named, ""},
        {juce::StringArray("live set.syx"), named, ""},
        {juce::StringArray("bad.syx", "live set.syx"), "", "Error loading file '" + bad + "':\nNot a valid template file: wrong size"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.files.joinIntoString("|").toStdString());
        dialogs.shown.clear();
        if (!c.error.empty())
            dialogs.answer("OK");
        startPanel(c.files);
        EXPECT_EQ(c.file, currentFile());
        if (c.error.empty())
        {
            EXPECT_TRUE(dialogs.shown.empty());
            EXPECT_EQ(otherDump(), composedDump(*panel));
        }
        else
        {
            ASSERT_EQ(1u, dialogs.shown.size());
            EXPECT_EQ("Error", dialogs.shown[0].title);
            EXPECT_EQ(c.error, dialogs.shown[0].message);
            EXPECT_EQ(defaultTemplate(), composedDump(*panel));
        }
        destroyPanel();
    }
}

TEST_F(StartTest, ALaterStartHandsItsCommandLineToTheRunningEditor)
{
    const std::string file = path("handed.syx");
    writeBytes(file, otherDump());
    startPanel();

    panel->secondInstanceStarted({}, juce::String(home));
    EXPECT_TRUE(dialogs.shown.empty());

    // Over changes the save question comes first; a relative name is taken in the working folder.
    pick(panel->midiChannelBox(), "4");
    dialogs.answer("No");
    panel->secondInstanceStarted({"handed.syx"}, juce::String(home));
    ASSERT_EQ(1u, dialogs.shown.size());
    EXPECT_EQ("Confirm", dialogs.shown[0].title);
    EXPECT_EQ(otherDump(), composedDump(*panel));
    EXPECT_EQ(file, currentFile());
    EXPECT_EQ("15", shown(panel->midiChannelBox())) << "the screen shows the file";
}
