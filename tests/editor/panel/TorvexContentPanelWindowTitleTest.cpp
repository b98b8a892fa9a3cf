// The main window's title as the panel sets it. These tests need a display for the window (the
// test script runs them under Xvfb) and are skipped without one.

#include "PanelTestSupport.h"

#include "KWindow.h"

#include <memory>
#include <string>

namespace
{

// The main window with nothing of its own inside: the panel under test talks to it through
// KWindow::getInstance().
class BareWindow final : public KWindow
{
public:
    BareWindow() : KWindow("Torvex MIDI 5") {}
    KContentBase* createContentPanel() override { return nullptr; }

protected:
    // A quit request to this window ends nothing, so the test process runs on.
    void requestQuit() override {}
};

// Puts a real window around the panel's life: made before a test starts the panel and destroyed
// after it.
class WindowTitleTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // The skip returns from SetUp with no window made. GoogleTest still calls TearDown, which
        // therefore has to work with a null window and no panel started.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";
        window = std::make_unique<BareWindow>();
    }
    void TearDown() override
    {
        // The panel goes first because it reaches the window through KWindow::getInstance(), and
        // the base class cleans up last.
        destroyPanel();
        window.reset();
        PanelTest::TearDown();
    }

    std::string windowTitle() const { return window->getName().toStdString(); }

    std::unique_ptr<BareWindow> window;
};

} // namespace

TEST_F(WindowTitleTest, TheTitleNamesTheFileAndMarksChanges)
{
    startPanel();
    EXPECT_TRUE(window->isUsingNativeTitleBar());
    EXPECT_EQ("Torvex MIDI 5 - v2.0", windowTitle());

    // Choosing a program only changes what is shown, so the title stays unmarked until the
    // duration is edited.
    pick(panel->programBox(), "Program 4");
    EXPECT_EQ("Torvex MIDI 5 - v2.0", windowTitle());
    pick(panel->durationBox(), "2.04");
    EXPECT_EQ("Torvex MIDI 5 - v2.0 *", windowTitle());

    const std::string file = path("live set.syx");
    // The chooser's answer is set before the click, which asks for it. The title then shows the
    // file's name without its folder.
    dialogs.choose(file);
    panel->buttonClicked(panel->fileSaveButton());
    EXPECT_EQ("Torvex MIDI 5 - v2.0 - live set.syx", windowTitle());

    pick(panel->outputTypeBox(), "Whammy & Clock");
    EXPECT_EQ("Torvex MIDI 5 - v2.0 - live set.syx *", windowTitle());
    const Bytes dump = defaultTemplate();
    panel->loadFromMem(dump.data(), static_cast<int>(dump.size()));
    EXPECT_EQ("Torvex MIDI 5 - v2.0 - live set.syx", windowTitle()) << "loaded from memory: the file stays";

    const std::string other = path("other.syx");
    writeBytes(other, dump);
    // Loading from memory left no changes, so opening needs the chooser's answer but none for a
    // save question.
    dialogs.choose(other);
    panel->buttonClicked(panel->fileOpenButton());
    EXPECT_EQ("Torvex MIDI 5 - v2.0 - other.syx", windowTitle());
}

// Both rounds end with the default template under the remembered name, but the model keeps the
// path only of a file that is gone. For a file that is no dump its current file is empty.
TEST_F(WindowTitleTest, AtStartTheTitleNamesTheRememberedFileEvenWhenItCannotBeLoaded)
{
    const std::string settings = settingsFileBeforePanel();
    ASSERT_TRUE(juce::File(settings).getParentDirectory().createDirectory());
    // The missing file has to come first, since the second round writes it under the same name.
    for (const bool exists : {false, true})
    {
        SCOPED_TRACE(exists ? "no dump" : "gone");
        const std::string file = path("remembered.syx");
        if (exists)
            writeBytes(file, Bytes(10, 0xF0));
        // The settings have to be in place before startPanel(), which reads the remembered file
        // from them.
        writeText(settings, "[Current]\nFile=" + file + "\n");
        startPanel();
        EXPECT_EQ(defaultTemplate(), composedDump(*panel));
        EXPECT_EQ("Torvex MIDI 5 - v2.0 - remembered.syx", windowTitle());
        EXPECT_EQ(exists ? "" : file, std::string(panel->getModel().getCurrentFile().c_str()));
        destroyPanel();
    }
}
