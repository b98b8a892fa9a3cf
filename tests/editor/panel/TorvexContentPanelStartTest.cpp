// Starting and ending the editor: the remembered file, a file named on the command line or by a
// later start of the program, and the settings file read at start and written at the end.

#include "PanelTestSupport.h"

#include "FileUtils.h"
#include "TIniFile.h"

#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace
{

Bytes otherDump()
{
    Bytes d = defaultTemplate();
    d[blockStart(2) + 1] = 1;
    d[685] = 45;
    return d;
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

TEST_F(StartTest, WithoutACurrentFileTheChoosersStartInTheStoredDocumentsFolder)
{
    const std::string docs = path("my dumps");
    writeSettings("[Current]\nDocumentsDir=" + docs + "\n");
    startPanel();

    dialogs.choose("");
    panel->buttonClicked(panel->fileOpenButton());
    dialogs.choose("");
    panel->buttonClicked(panel->fileSaveButton());
    dialogs.choose("");
    panel->buttonClicked(panel->fileOpenButton());

    ASSERT_EQ(3u, dialogs.shown.size());
    EXPECT_EQ(home + "/Documents", dialogs.shown[0].message) << "the stored folder does not exist yet";
    EXPECT_EQ(docs, dialogs.shown[1].message) << "saving makes it";
    EXPECT_EQ(docs, dialogs.shown[2].message);
    EXPECT_TRUE(juce::File(docs).isDirectory());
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

TEST_F(StartTest, ARememberedFileIsOpenedAtStart)
{
    const std::string file = path("live.syx");
    writeBytes(file, otherDump());
    writeSettings(rememberedSettings(file));
    startPanel();
    EXPECT_EQ(otherDump(), composedDump(*panel));
    EXPECT_EQ(file, currentFile());
    EXPECT_EQ("Torvex MIDI 5 - v2.0 - live.syx", title());
    EXPECT_FALSE(panel->getModel().isDirty());
}

TEST_F(StartTest, ARememberedFileThatIsGoneStaysTheDocumentsName)
{
    const std::string file = path("gone.syx");
    writeSettings(rememberedSettings(file));
    startPanel();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(defaultTemplate(), composedDump(*panel));
    EXPECT_EQ(file, currentFile());
    EXPECT_EQ("Torvex MIDI 5 - v2.0 - gone.syx", title());

    dialogs.choose(file);
    panel->buttonClicked(panel->fileSaveButton());
    ASSERT_EQ(1u, dialogs.shown.size());
    EXPECT_EQ(file, dialogs.shown[0].message) << "the chooser offers the remembered path";
    EXPECT_EQ(defaultTemplate(), readBytes(file));
}

TEST_F(StartTest, ARememberedFileThatIsNoDumpIsForgottenSilently)
{
    const std::string file = path("broken.syx");
    writeBytes(file, Bytes(546, 0xF0));
    writeSettings(rememberedSettings(file));
    startPanel();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(defaultTemplate(), composedDump(*panel));
    EXPECT_EQ("", currentFile());
    // The title was set from the settings before the load and still names the file.
    EXPECT_EQ("Torvex MIDI 5 - v2.0 - broken.syx", title());
    closePanel();
    EXPECT_EQ("", setting("Current", "File"));
}

TEST_F(StartTest, AFileOnTheCommandLineIsOpenedInsteadOfTheRememberedOne)
{
    const std::string remembered = path("remembered.syx");
    writeBytes(remembered, defaultTemplate());
    writeSettings(rememberedSettings(remembered));
    const std::string named = path("live set.syx");
    writeBytes(named, otherDump());

    // A relative name is taken in the working folder, which the test bench makes the home folder.
    for (const juce::String& commandLine : {juce::String(named).quoted(), juce::String("\"live set.syx\"")})
    {
        SCOPED_TRACE(commandLine.toStdString());
        startPanel(commandLine);
        EXPECT_TRUE(dialogs.shown.empty());
        EXPECT_EQ(otherDump(), composedDump(*panel));
        EXPECT_EQ(named, currentFile());
        EXPECT_EQ("Torvex MIDI 5 - v2.0 - live set.syx", title());
        destroyPanel();
    }
}

TEST_F(StartTest, AnInvalidFileOnTheCommandLineIsReportedAndTheDefaultTemplateShown)
{
    const std::string remembered = path("remembered.syx");
    writeBytes(remembered, otherDump());
    writeSettings(rememberedSettings(remembered));
    const std::string bad = path("bad.syx");
    writeBytes(bad, Bytes(691, 0xF0));
    dialogs.answer("OK");
    startPanel(juce::String(bad));
    ASSERT_EQ(1u, dialogs.shown.size());
    EXPECT_EQ("Error", dialogs.shown[0].title);
    EXPECT_EQ("Error loading file '" + bad + "':\nNot a valid template file: wrong size", dialogs.shown[0].message);
    EXPECT_EQ(defaultTemplate(), composedDump(*panel));
    EXPECT_EQ("", currentFile());
    EXPECT_EQ("Torvex MIDI 5 - v2.0", title());
}

TEST_F(StartTest, ALaterStartHandsItsFileToTheRunningEditor)
{
    const std::string file = path("handed.syx");
    writeBytes(file, otherDump());
    startPanel();

    panel->secondInstanceStarted("");
    EXPECT_TRUE(dialogs.shown.empty());

    pick(panel->midiChannelBox(), "4");
    const Bytes edited = composedDump(*panel);
    dialogs.answer("Cancel");
    panel->secondInstanceStarted(juce::String(file).quoted());
    EXPECT_EQ(edited, composedDump(*panel));

    dialogs.answer("OK");
    panel->secondInstanceStarted(juce::String(home).quoted());
    EXPECT_EQ("Error: cannot load a folder.", dialogs.shown.at(1).message);

    dialogs.shown.clear();
    dialogs.answer("No");
    panel->secondInstanceStarted(juce::String(file).quoted());
    ASSERT_EQ(1u, dialogs.shown.size());
    EXPECT_EQ("You have made changes to the settings.\nDo you want to save them?", dialogs.shown[0].message);
    EXPECT_EQ(otherDump(), composedDump(*panel));
    EXPECT_EQ(file, currentFile());
    EXPECT_FALSE(panel->getModel().isDirty());
}
