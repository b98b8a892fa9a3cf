/*
 * Drives the content panel through RecordingPanel, a KContentBase that logs calls into a vector
 * owned by the test. The picture tests put a file into a PictureTree before the panel is built and
 * then compare the preferred size with the picture or the plain 365 x 255. The other tests pump
 * the message loop to let deferred calls run, hand made-up mouse events straight to the panel's
 * handlers, and click the link with a scripted opener first on PATH. That last test changes the
 * process environment and puts it back at its end.
 */
#include "KContentBase.h"
#include "BackgroundTasks.h"
#include "KWindow.h"
#include "PictureCheck.h"
#include "PictureTree.h"
#include "RecordingPanel.h"
#include "ShellTestSupport.h"

#include <cstdlib>
#include <unistd.h>

#include <string>
#include <vector>

TEST(KContentBaseTest, TheBackgroundPictureGivesThePreferredSize)
{
    PictureTree tree;
    // The panels write into this vector, so it is declared before them and outlives them.
    std::vector<std::string> calls;
    {
        RecordingPanel without(calls);
        without.createComponents();
        EXPECT_FALSE(without.hasBackground());
        EXPECT_EQ(without.getPreferredWidth(), 365);
        EXPECT_EQ(without.getPreferredHeight(), 255);
    }
    // Added only after the first panel is gone, so that one has nothing to find and the second one
    // does.
    tree.addPicture(500, 600);
    RecordingPanel with(calls);
    with.createComponents();
    EXPECT_TRUE(with.hasBackground());
    EXPECT_EQ(with.getPreferredWidth(), 500);
    EXPECT_EQ(with.getPreferredHeight(), 600);

    // And it is what the panel paints.
    with.setSize(500, 600);
    // Renders the panel into an image without a window on the screen; the pixel tested below is
    // the centre of the 500 x 600 area.
    juce::Image shot = with.createComponentSnapshot(with.getLocalBounds());
    EXPECT_EQ(shot.getPixelAt(250, 300), juce::Colours::black);
}

// A picture too small for the controls or larger than the loader takes, and a damaged one, leave
// the plain size and no picture: the window stays usable and on the screen.
TEST(KContentBaseTest, OnlyAPictureOfASaneSizeSetsThePreferredSize)
{
    struct Case
    {
        int width, height; // 0: a damaged file (a PNG signature and garbage)
        bool taken;
    };
    // The limits are inclusive: 365 x 255 and a side of MaxSide are taken, while one pixel less in
    // either direction (364 or 254) or one more than MaxSide is refused.
    const Case cases[] = {
        {365, 255, true},
        {PictureCheck::MaxSide, 255, true},
        {1, 1, false},
        {364, 600, false},
        {500, 254, false},
        {PictureCheck::MaxSide + 1, 300, false},
        {0, 0, false},
    };
    for (const Case& c : cases)
    {
        // A fresh tree for each case, so no picture of the previous case can be found.
        PictureTree tree;
        if (c.width > 0)
            tree.addPicture(c.width, c.height);
        else
            tree.addBytes("\x89PNG\r\n\x1a\ngarbage");
        std::vector<std::string> calls;
        RecordingPanel panel(calls);
        panel.createComponents();
        EXPECT_EQ(panel.hasBackground(), c.taken) << c.width << " x " << c.height;
        // A refused picture gives up both sides: 364 x 600 yields 365 x 255, not 365 x 600.
        EXPECT_EQ(panel.getPreferredWidth(), c.taken ? c.width : 365) << c.width << " x " << c.height;
        EXPECT_EQ(panel.getPreferredHeight(), c.taken ? c.height : 255) << c.width << " x " << c.height;
    }
}

TEST(KContentBaseTest, DeferredRequestsCollapseIntoOneCallEach)
{
    std::vector<std::string> calls;
    RecordingPanel panel(calls);
    panel.enableButtonsAsync();
    panel.enableButtonsAsync();
    panel.asyncRepaint();
    panel.enableButtonsAsync();
    EXPECT_TRUE(calls.empty()); // nothing before the message loop runs
    pumpMessages(30);
    // Three requests give one entry, although a repaint request came between them; the repaint
    // itself leaves no entry.
    EXPECT_EQ(calls, std::vector<std::string>{"enableButtons"});
}

TEST(KContentBaseTest, DraggingTheBackgroundOrALabelMovesTheWindowUntilRelease)
{
    std::vector<std::string> calls;
    juce::Component window;
    window.setBounds(100, 80, 400, 300);
    RecordingPanel panel(calls);
    panel.setBounds(0, 0, 400, 300);
    window.addAndMakeVisible(panel);
    juce::Label label("l", "Step 1:");
    label.setBounds(39, 212, 61, 15);
    panel.addAndMakeVisible(label);
    label.addMouseListener(&panel, false);

    juce::MouseInputSource source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // Positions are relative to the component pressed, and the down point travels with each event,
    // so the distance dragged can be taken from the event alone.
    auto event = [&](juce::Component& c, juce::Point<float> pos, juce::Point<float> down, bool leftDown) {
        const juce::ModifierKeys mods(leftDown ? juce::ModifierKeys::leftButtonModifier : 0);
        return juce::MouseEvent(source, pos, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, true);
    };

    struct Case
    {
        juce::Component* pressed;
    } cases[] = {{&panel}, {&label}};
    for (const Case& k : cases)
    {
        // The previous case left the window at 140, 90.
        window.setTopLeftPosition(100, 80);
        const juce::Point<float> down(10.0f, 5.0f);
        panel.mouseDown(event(*k.pressed, down, down, true));
        // The pointer went from 10, 5 to 40, 25, so the window moves by 30, 20 from 100, 80 to
        // 130, 100.
        panel.mouseDrag(event(*k.pressed, {40.0f, 25.0f}, down, true));
        EXPECT_EQ(window.getPosition(), juce::Point<int>(130, 100));
        // The release moves the window too. Its offset of 40, 10 counts from where the window
        // stood at the press, giving 140, 90; added to the dragged position it would give 170,
        // 110.
        panel.mouseUp(event(*k.pressed, {50.0f, 15.0f}, down, true));
        EXPECT_EQ(window.getPosition(), juce::Point<int>(140, 90));
        // Released: a further drag event moves nothing.
        panel.mouseDrag(event(*k.pressed, {90.0f, 90.0f}, down, false));
        EXPECT_EQ(window.getPosition(), juce::Point<int>(140, 90));
    }
}

TEST(KContentBaseTest, TheLinkButtonIsAnInvisibleClickableArea)
{
    std::vector<std::string> calls;
    RecordingPanel panel(calls);
    juce::HyperlinkButton* link = panel.createLinkButton("file:///tmp/guide.html");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->getParentComponent(), &panel);
    EXPECT_TRUE(link->isVisible());
    EXPECT_EQ(link->getButtonText(), " ");
    EXPECT_EQ(link->findColour(juce::HyperlinkButton::textColourId), juce::Colours::transparentWhite);
    EXPECT_EQ(link->getURL().toString(false), "file:///tmp/guide.html");
    // The caller owns the button. Deleting it also takes it out of the panel, which is still alive
    // here.
    delete link;
}

// The desktop's opener (a stand-in for xdg-open on PATH, exiting with the status given) failing
// on the link's file gives an error box that names the file; succeeding, none.
TEST(KContentBaseTest, ALinkTheDesktopCannotOpenSaysSoWithTheFilesPath)
{
    const juce::File folder = makeTemporaryFolder("link-opener");
    const juce::File guide = folder.getChildFile("user guide.html");
    ASSERT_TRUE(guide.replaceWithText("<p>guide</p>"));
    const juce::File opener = folder.getChildFile("xdg-open");
    const char* path = std::getenv("PATH");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    const std::string savedPath = path != nullptr ? path : "";
    ::setenv("PATH", (folder.getFullPathName().toStdString() + ":" + savedPath).c_str(), 1);

    for (const int status : {3, 0})
    {
        SCOPED_TRACE(status);
        ASSERT_TRUE(opener.replaceWithText("#!/bin/sh\n"
                                           "printf '%s' \"$1\" > '" + folder.getFullPathName() + "/opened'\n"
                                           "exit " + juce::String(status) + "\n",
                                           false, false, "\n"));
        ASSERT_TRUE(opener.setExecutePermission(true));
        // The wait below takes this file as proof that the opener ran, so the one from the
        // previous round must go.
        folder.getChildFile("opened").deleteFile();
        ScriptedDialogs dialogs;
        if (status != 0)
            dialogs.answer("OK");
        std::vector<std::string> calls;
        RecordingPanel panel(calls);
        // Declared after the panel, so the button is destroyed first and leaves its parent in
        // time.
        std::unique_ptr<juce::HyperlinkButton> link(panel.createLinkButton(juce::URL(guide).toString(false)));
        link->triggerClick();
        // triggerClick only posts the click, so running() is still 0 before the opener starts; the
        // file shows that it really ran.
        ASSERT_TRUE(pumpUntil([&] { return BackgroundTasks::running() == 0 && folder.getChildFile("opened").exists(); },
                              10000));
        // Lets the result reach the message thread, and gives an unwanted box time to appear in
        // the round that succeeds.
        pumpMessages(100);
        // Only the end is compared, because the space in the file name may arrive escaped in the
        // argument; the error box shows the plain path.
        EXPECT_TRUE(folder.getChildFile("opened").loadFileAsString().endsWith("guide.html"))
            << folder.getChildFile("opened").loadFileAsString();
        if (status == 0)
            EXPECT_TRUE(dialogs.shown.empty());
        else
        {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].title, "Error");
            EXPECT_EQ(dialogs.shown[0].message, "The desktop could not open\n" + guide.getFullPathName().toStdString() +
                                                    "\nOpen it with your web browser.");
        }
    }
    ::setenv("PATH", savedPath.c_str(), 1);
    folder.deleteRecursively();
}
