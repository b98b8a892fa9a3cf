// JuceUtils: the boxes with fixed titles and buttons, the window position in the settings file,
// pictures shipped with the program, deferred calls, the command line and placement helpers.
#include "JuceUtils.h"

#include "AppPaths.h"
#include "KMsgQueue.h"
#include "ShellTestSupport.h"
#include "TIniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using JuceUtils::DialogReturnCode;

namespace
{

using Strings = std::vector<std::string>;

// ---- boxes with fixed titles

TEST(JuceUtilsBoxes, ConfirmAnswersAndCancelFlag)
{
    struct Case
    {
        std::string press;
        bool result;
        // What the flag must hold afterwards: 1 for Cancel and Escape, 0 for "No", although all
        // three make Confirm return false.
        int cancelled;
    };
    const Case cases[] = {
        {"Yes", true, 0},
        {"No", false, 0},
        {"Cancel", false, 1},
        {"escape", false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.press);
        ScriptedDialogs dialogs;
        dialogs.answer(c.press);
        // Starts at a value that is neither 0 nor 1, so a call that leaves the flag unwritten
        // fails in every row.
        int cancelled = -1;
        EXPECT_EQ(JuceUtils::Confirm("Save the changes?", &cancelled), c.result);
        EXPECT_EQ(cancelled, c.cancelled);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].title, "Confirm");
        EXPECT_EQ(dialogs.shown[0].message, "Save the changes?");
        EXPECT_EQ(dialogs.shown[0].buttons, (Strings{"Yes", "No", "Cancel"}));
        EXPECT_EQ(dialogs.shown[0].checkText, "");
    }

    // Without a cancel flag only the answer comes back.
    ScriptedDialogs dialogs;
    dialogs.answer("Cancel");
    EXPECT_FALSE(JuceUtils::Confirm("Quit?"));
}

TEST(JuceUtilsBoxes, ErrorAndInformationTitles)
{
    ScriptedDialogs dialogs;
    // One answer for each of the two boxes, queued beforehand because each call returns only once
    // its box is answered.
    dialogs.answer("OK");
    dialogs.answer("OK");
    JuceUtils::ErrorDlg("Error loading file 'a.syx':\nbroken");
    JuceUtils::FYI("Done.");
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].title, "Error");
    EXPECT_EQ(dialogs.shown[0].message, "Error loading file 'a.syx':\nbroken");
    EXPECT_EQ(dialogs.shown[0].buttons, Strings{"OK"});
    EXPECT_EQ(dialogs.shown[1].title, "Information");
    EXPECT_EQ(dialogs.shown[1].message, "Done.");
    EXPECT_EQ(dialogs.shown[1].buttons, Strings{"OK"});
}

TEST(JuceUtilsBoxes, ButtonNamesForCodes)
{
    // Covers the codes 0 to 6 and one value on either side; 7 and -1 belong to no button and give
    // an empty name.
    const std::pair<int, const char*> cases[] = {
        {0, "cancel"},    {1, "yes"},        {2, "no"}, {3, "ok"}, {4, "yes to all"},
        {5, "no to all"}, {6, "cancel all"}, {7, ""},   {-1, ""},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(JU_getButtonNameForCode(static_cast<DialogReturnCode>(code)), juce::String(name)) << code;
}

// Every button of every button set gives its own code; Escape gives cancel.
TEST(JuceUtilsBoxes, MultiButtonConfirmCodes)
{
    struct Case
    {
        bool yesToAll, noToAll, cancelAll;
        Strings buttons;
        // Runs parallel to buttons: codes[i] is expected for buttons[i]. A code belongs to the
        // button's meaning and not to its place: the third button gives 4, 5 or 6, depending on
        // which flags are set.
        std::vector<int> codes; // per button
    };
    const Case cases[] = {
        {false, false, false, {"yes", "no", "cancel"}, {1, 2, 0}},
        {true, false, false, {"yes", "no", "yes to all", "cancel"}, {1, 2, 4, 0}},
        {false, true, false, {"yes", "no", "no to all", "cancel"}, {1, 2, 5, 0}},
        {false, false, true, {"yes", "no", "cancel all", "cancel"}, {1, 2, 6, 0}},
        {false, true, true, {"yes", "no", "no to all", "cancel all", "cancel"}, {1, 2, 5, 6, 0}},
        {true,
         true,
         true,
         {"yes", "no", "yes to all", "no to all", "cancel all", "cancel"},
         {1, 2, 4, 5, 6, 0}},
    };
    for (const Case& c : cases)
    {
        // Goes one step past the last button, and that extra step presses Escape. The row with
        // three buttons therefore makes four calls, i = 0 to 3.
        for (size_t i = 0; i <= c.buttons.size(); ++i)
        {
            const std::string press = i < c.buttons.size() ? c.buttons[i] : "escape";
            const int expected = i < c.buttons.size() ? c.codes[i] : JuceUtils::DRC_Cancel;
            SCOPED_TRACE(::testing::Message() << c.buttons.size() << " buttons, pressing " << press);
            // A new script for every press, so shown[0] is the box of this call.
            ScriptedDialogs dialogs;
            dialogs.answer(press);
            EXPECT_EQ(JuceUtils::Confirm("Replace the file?", c.yesToAll, c.noToAll, c.cancelAll), expected);
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].title, "Confirm");
            EXPECT_EQ(dialogs.shown[0].message, "Replace the file?");
            EXPECT_EQ(dialogs.shown[0].buttons, c.buttons);
            EXPECT_EQ(dialogs.shown[0].checkText, "");
        }
    }
}

TEST(JuceUtilsBoxes, CheckBoxStateGoesInAndComesBack)
{
    {
        // The user ticks the box and presses "no to all".
        ScriptedDialogs dialogs;
        // The second argument sets the check box: 1 ticks it, 0 clears it, and without it the
        // state passed in stays.
        dialogs.answer("no to all", 1);
        bool checked = false;
        EXPECT_EQ(JuceUtils::Confirm("Overwrite?", "Do not ask again", checked, true, true, false),
                  JuceUtils::DRC_NoToAll);
        EXPECT_TRUE(checked);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].checkText, "Do not ask again");
        EXPECT_EQ(dialogs.shown[0].buttons, (Strings{"yes", "no", "yes to all", "no to all", "cancel"}));
    }
    {
        // Left untouched, the box keeps the caller's first state.
        ScriptedDialogs dialogs;
        dialogs.answer("yes");
        bool checked = true;
        EXPECT_EQ(JuceUtils::Confirm("Overwrite?", "Do not ask again", checked, false, false, false),
                  JuceUtils::DRC_Yes);
        EXPECT_TRUE(checked);
    }

    struct Case
    {
        std::string press;
        int tick;
        bool result;
        // The check box comes back independently of the answer: the "cancel" row reports cancelled
        // and still returns the ticked state.
        int cancelled;
        bool checked;
    };
    const Case cases[] = {
        {"yes", 0, true, 0, false},
        {"no", 1, false, 0, true},
        {"cancel", 1, false, 1, true},
        {"escape", 0, false, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.press);
        ScriptedDialogs dialogs;
        dialogs.answer(c.press, c.tick);
        // Starts as the opposite of the expected state, so the row passes only if the call writes
        // the box's state back. For "yes" it goes in as true and must come out as false.
        bool checked = !c.checked;
        int cancelled = -1;
        EXPECT_EQ(JuceUtils::ConfirmCheck("Send now?", "Always", checked, &cancelled), c.result);
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(checked, c.checked);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].buttons, (Strings{"yes", "no", "cancel"}));
    }

    ScriptedDialogs dialogs;
    dialogs.answer("ok", 1);
    bool checked = false;
    JuceUtils::FYICheck("Sent.", "Do not show again", checked);
    EXPECT_TRUE(checked);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "Information");
    EXPECT_EQ(dialogs.shown[0].message, "Sent.");
    // Lower case here, unlike the "OK" of the FYI box without a check box.
    EXPECT_EQ(dialogs.shown[0].buttons, Strings{"ok"});
    EXPECT_EQ(dialogs.shown[0].checkText, "Do not show again");
}

// The attention request comes before the box, and it is the critical one.
std::vector<std::pair<bool, size_t>> attentionRequests; // critical, boxes shown at that moment
// The handler is a plain function and can't capture the test's script, so it reaches it through
// this pointer. It is set only while the test below runs its call.
ScriptedDialogs* attentionDialogs = nullptr;

void recordAttention(bool critical)
{
    // The number of boxes already shown gives the order of events: 0 means the request came before
    // the box. 99 marks a request that arrived with no script set.
    attentionRequests.emplace_back(critical,
                                   attentionDialogs != nullptr ? attentionDialogs->shown.size() : 99);
}

TEST(JuceUtilsBoxes, MultiButtonConfirmAsksForAttentionFirst)
{
    attentionRequests.clear();
    ScriptedDialogs dialogs;
    attentionDialogs = &dialogs;
    const Vn::AttentionRequestHandler previous = Vn::SetAttentionRequestHandler(&recordAttention);
    dialogs.answer("yes");
    JuceUtils::Confirm("Overwrite?", false, false, true);
    // Both globals are put back before the first ASSERT, which would leave the function early and
    // keep the handler installed and the pointer aimed at a dead local.
    Vn::SetAttentionRequestHandler(previous);
    attentionDialogs = nullptr;

    ASSERT_EQ(attentionRequests.size(), 1u);
    EXPECT_TRUE(attentionRequests[0].first);
    EXPECT_EQ(attentionRequests[0].second, 0u);
}

// ---- window position

TEST(JuceUtilsWindowPos, BoundsFromStoredValues)
{
    struct Case
    {
        juce::Rectangle<int> area;
        int left, top, width, height;
        juce::Rectangle<int> expected;
    };
    const juce::Rectangle<int> screen(0, 0, 1440, 900);
    // Its right and bottom edges are the same as the screen's, 100 + 1340 = 1440 and 30 + 870 =
    // 900. So the upper limits and the pulled-in positions 940 and 600 stay, and only the lower
    // limits move: 100 - 166 = -66 and 30 - 100 = -70.
    const juce::Rectangle<int> shifted(100, 30, 1340, 870); // a bar on the left and at the top
    // For a width of 500 a third is 166. So -166 is kept and -167 goes to 0, while on the right
    // 1440 - 166 = 1274 is kept and 1275 goes to 1440 - 500 = 940. Exactly -1000 stands for
    // nothing stored and centres: (1440 - 500) / 2 = 470; INT_MIN is an ordinary value too far
    // left and gives 0. For the 2000 wide window, centring would give -280 and pulling inside
    // -560, so both become 0, but -600 is within its third of 666 and stays.
    const Case cases[] = {
        // x: nothing stored centres; down to a third of the width may hang out on the left.
        {screen, -1000, 200, 500, 300, {470, 200, 500, 300}},
        {screen, -100, 200, 500, 300, {-100, 200, 500, 300}},
        {screen, -166, 200, 500, 300, {-166, 200, 500, 300}},
        {screen, -167, 200, 500, 300, {0, 200, 500, 300}},
        {screen, -200, 200, 500, 300, {0, 200, 500, 300}},
        {screen, 1274, 200, 500, 300, {1274, 200, 500, 300}},
        {screen, 1275, 200, 500, 300, {940, 200, 500, 300}},
        {screen, 1300, 200, 500, 300, {940, 200, 500, 300}},
        // y: the same with the height (limits -100 and 800).
        {screen, 10, -1000, 500, 300, {10, 300, 500, 300}},
        {screen, 10, -100, 500, 300, {10, -100, 500, 300}},
        {screen, 10, -101, 500, 300, {10, 0, 500, 300}},
        {screen, 10, 800, 500, 300, {10, 800, 500, 300}},
        {screen, 10, 801, 500, 300, {10, 600, 500, 300}},
        // A work area not starting at 0 moves every limit with it.
        {shifted, -1000, -1000, 500, 300, {100 + 670 - 250, 30 + 435 - 150, 500, 300}},
        {shifted, -66, -70, 500, 300, {-66, -70, 500, 300}},
        {shifted, -67, -71, 500, 300, {100, 30, 500, 300}},
        {shifted, 1274, 800, 500, 300, {1274, 800, 500, 300}},
        {shifted, 1275, 801, 500, 300, {940, 600, 500, 300}},
        // The ends of the int range follow the same rules.
        {screen, INT_MAX, INT_MIN, 500, 300, {940, 0, 500, 300}},
        {screen, INT_MIN, INT_MAX, 500, 300, {0, 600, 500, 300}},
        // A window larger than the area starts at the area's start instead of being centred or
        // pulled inside past it; a stored value within the kept range is kept as for any window.
        {screen, -1000, -1000, 2000, 1000, {0, 0, 2000, 1000}},
        {screen, 5000, 5000, 2000, 1000, {0, 0, 2000, 1000}},
        {screen, -600, -300, 2000, 1000, {-600, -300, 2000, 1000}},
        {shifted, -1000, 100000, 1400, 900, {100, 30, 1400, 900}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JuceUtils::windowBoundsFromIni(c.area, c.left, c.top, c.width, c.height), c.expected)
            << "area " << c.area.toString() << ", stored " << c.left << "," << c.top;

    // Stored at another scale: the user never saw the window there, so it comes fully inside;
    // a window larger than the area still starts at the area's start.
    const std::vector<Case> otherScale = {
        {screen, 10, 145, 500, 610, {10, 145, 500, 610}},
        {screen, 1274, 800, 500, 300, {940, 600, 500, 300}},
        {screen, -100, -100, 500, 300, {0, 0, 500, 300}},
        {screen, -1000, -1000, 500, 300, {470, 300, 500, 300}},
        {shifted, 1200, 5, 500, 300, {940, 30, 500, 300}},
        {screen, 600, 500, 2000, 1000, {0, 0, 2000, 1000}},
    };
    // Here hanging out is not tolerated: 1274, kept above, becomes 940, and -100 becomes 0. A
    // window that fits is left alone (145 + 610 = 755, below 900), and -1000 still centres.
    for (const Case& c : otherScale)
        EXPECT_EQ(JuceUtils::windowBoundsFromIni(c.area, c.left, c.top, c.width, c.height,
                                                 JuceUtils::StoredAt::AnotherScale),
                  c.expected)
            << "area " << c.area.toString() << ", stored at another scale " << c.left << "," << c.top;
}

TEST(JuceUtilsWindowPos, SaveAndLoadThroughTheSettingsFile)
{
    // Lends a unique path and removes the file at the end of the test.
    const juce::TemporaryFile temp(".kvps");
    const Vn::KString path = Vn::StringFrom(temp.getFile().getFullPathName());

    // The window is the top-level component of the one handed in.
    juce::Component window;
    // Declared after its parent and so destroyed first, which lets it leave the parent while that
    // still exists.
    juce::Component child;
    window.addAndMakeVisible(child);
    window.setBounds(120, 90, 300, 200);
    {
        Vn::TIniFile ini(path);
        // The child itself lies at 0,0, so 120 and 90 can only come from looking up its top-level
        // component.
        JuceUtils::saveWindowPosToIni(&child, ini);
        EXPECT_EQ(ini.ReadInteger("Current", "MainLeft", -1), 120);
        EXPECT_EQ(ini.ReadInteger("Current", "MainTop", -1), 90);
        // Saving the position alone must not create size entries, because loading would prefer
        // them to the size its caller gives.
        EXPECT_FALSE(ini.ValueExists("Current", "MainWidth"));
        EXPECT_FALSE(ini.ValueExists("Current", "MainHeight"));
        JuceUtils::saveWindowPosSizeToIni(&child, ini, true);
        // Writes the values to disk; the second TIniFile below has to get them from the file, as
        // this one ends with the block.
        ASSERT_EQ(ini.WriteToFile(), 1);
    }

    Vn::TIniFile ini(path);
    ASSERT_EQ(ini.ReadFromFileNoException(), 1);
    EXPECT_EQ(ini.ReadInteger("Current", "MainWidth", -1), 300);
    EXPECT_EQ(ini.ReadInteger("Current", "MainHeight", -1), 200);

    // The stored size wins over the given one; the position lies well inside any screen.
    juce::Component restored;
    // Differs from the expected bounds in all four numbers, so none can be right by having been
    // left alone.
    restored.setBounds(0, 0, 10, 10);
    // 640 x 480 differs from the stored 300 x 200, which shows which of the two sizes was used.
    JuceUtils::loadWindowPosSizeFromIni(&restored, ini, 640, 480);
    EXPECT_EQ(restored.getBounds(), juce::Rectangle<int>(120, 90, 300, 200));

    // Without a stored size the given one is used; a negative one keeps the window's own.
    Vn::TIniFile positionOnly(Vn::KString("unused.kvps"));
    // Filled in memory only; the test neither reads nor writes a file for this object.
    positionOnly.WriteInteger("Current", "MainLeft", 50);
    positionOnly.WriteInteger("Current", "MainTop", 40);
    JuceUtils::loadWindowPosSizeFromIni(&restored, positionOnly, 250, 150);
    EXPECT_EQ(restored.getBounds(), juce::Rectangle<int>(50, 40, 250, 150));
    // Relies on the call before it: the window's own size is the 250 x 150 set there.
    JuceUtils::loadWindowPosFromIni(&restored, positionOnly, -1, -1);
    EXPECT_EQ(restored.getBounds(), juce::Rectangle<int>(50, 40, 250, 150));
}

TEST(JuceUtilsWindowPos, NothingStoredCentresOnTheWorkArea)
{
    // The centre is measured against the work area of the machine running the test, so no screen
    // size is assumed.
    const juce::Rectangle<int> area = JuceUtils::mainWorkArea();
    ASSERT_FALSE(area.isEmpty());

    Vn::TIniFile empty(Vn::KString("unused.kvps"));
    juce::Component window;
    JuceUtils::loadWindowPosFromIni(&window, empty, 400, 300);
    EXPECT_EQ(window.getBounds().getWidth(), 400);
    EXPECT_EQ(window.getBounds().getHeight(), 300);
    // One pixel of tolerance, since halving an odd amount of spare space may round either way.
    EXPECT_LE(std::abs(window.getBounds().getCentreX() - area.getCentreX()), 1);
    EXPECT_LE(std::abs(window.getBounds().getCentreY() - area.getCentreY()), 1);

    // A null component is ignored.
    JuceUtils::loadWindowPosFromIni(nullptr, empty, 400, 300);
    JuceUtils::saveWindowPosToIni(nullptr, empty);
    // The section would exist if saving with a null component had written anything, and loading
    // must not add entries either.
    EXPECT_FALSE(empty.SectionExists("Current"));
}

// ---- command line

TEST(JuceUtilsCommandLine, CutsTheProcessSerialNumber)
{
    // The cut runs from the character before "-psn_" up to the next space, which stays, or to the
    // end of the line. In "/path/app -psn_0_12345 file.syx" the space in front goes and the one
    // behind remains, so one space is left. At the start of the line there is no character before
    // it, hence the leading space in " file.syx". In "x-psn_1" the x is that character and goes
    // too, which leaves two spaces.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"/path/app file.syx", "/path/app file.syx"},
        {"/path/app -psn_0_12345 file.syx", "/path/app file.syx"},
        {"-psn_0_1", ""},
        {"/path/app -psn_0_1", "/path/app"},
        {"-psn_0_1 file.syx", " file.syx"},
        // Only the first one goes.
        {"/a/app -psn_1 x -psn_2 y", "/a/app x -psn_2 y"},
        // Found anywhere, even inside another argument; the character before it always goes.
        {"/a/app x-psn_1 y", "/a/app  y"},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(JuceUtils::cutProcessSerialNumberFromCommandLine(line), juce::String(expected)) << line;
}

// ---- deferred calls

struct Recorder : Runnable
{
    struct Call
    {
        // Compared as an address and not read through, so the tests can pass pointers to any
        // local.
        void* param;
        int value;
        bool onMessageThread;
    };
    std::vector<Call> calls;
    void run(void* param, int value) override
    {
        // Notes the thread at the moment of the call, because afterwards it could no longer be
        // found out.
        calls.push_back({param, value, juce::MessageManager::getInstance()->isThisTheMessageThread()});
    }
};

TEST(JuceUtilsInvokeLater, RunsOnceEachInCallOrderWhenTheLoopRuns)
{
    // Calls are queued with a bare pointer to it, so it has to live until the loop has handled
    // them.
    Recorder r;
    int a = 0;
    int b = 0;
    JuceUtils::invokeLater(&r, &a, 1);
    JuceUtils::invokeLater(&r, &b, 2);
    JuceUtils::invokeLater(nullptr, &a, 3); // only bookkeeping
    // Leaves out both arguments, which must arrive as a null pointer and 0.
    JuceUtils::invokeLater(&r);
    JuceUtils::invokeLater(&r, &a, 5);
    // Queuing must not run anything on the spot, even though the caller may already be on the
    // message thread.
    EXPECT_TRUE(r.calls.empty()) << "ran before the message loop";

    // A last call as a sentinel: once it ran, every earlier one has had its turn.
    Recorder sentinel;
    JuceUtils::invokeLater(&sentinel);
    ASSERT_TRUE(pumpUntil([&] { return !sentinel.calls.empty(); }, 5000));

    // Five calls were queued before the sentinel, but the one with a null Runnable leaves no
    // record. The fourth record therefore carries the 5 and not the 3.
    ASSERT_EQ(r.calls.size(), 4u);
    EXPECT_EQ(r.calls[0].param, &a);
    EXPECT_EQ(r.calls[0].value, 1);
    EXPECT_EQ(r.calls[1].param, &b);
    EXPECT_EQ(r.calls[1].value, 2);
    EXPECT_EQ(r.calls[2].param, nullptr);
    EXPECT_EQ(r.calls[2].value, 0);
    EXPECT_EQ(r.calls[3].param, &a);
    EXPECT_EQ(r.calls[3].value, 5);
    EXPECT_EQ(sentinel.calls.size(), 1u);
}

TEST(JuceUtilsInvokeLater, FromAnotherThreadRunsOnTheMessageThread)
{
    Recorder r;
    std::thread worker([&] { JuceUtils::invokeLater(&r, nullptr, 7); });
    // Would hang if invokeLater waited for the call to run, since nobody pumps the loop until the
    // worker has ended.
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return !r.calls.empty(); }, 5000));
    EXPECT_EQ(r.calls[0].value, 7);
    EXPECT_TRUE(r.calls[0].onMessageThread);
}

// ---- pictures

// Changes the working folder for a test's lifetime.
class ScopedWorkingFolder
{
public:
    // The working folder belongs to the whole process, so the former one is remembered before the
    // change. In the picture tests the object is a local of the test body and ends before TearDown
    // deletes the tree, so the process does not stay in a deleted folder.
    explicit ScopedWorkingFolder(const juce::File& folder)
        : previous(juce::File::getCurrentWorkingDirectory())
    {
        // EXPECT instead of ASSERT, because ASSERT returns from the function and can't be used in
        // a constructor.
        EXPECT_TRUE(folder.setAsCurrentWorkingDirectory());
    }
    ~ScopedWorkingFolder() { previous.setAsCurrentWorkingDirectory(); }

private:
    juce::File previous;
};

// Writes a w x h PNG filled with colour.
void writePng(const juce::File& file, int w, int h, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    image.clear(image.getBounds(), colour);
    // A failing ASSERT leaves only this helper; the calling test goes on and fails later at its
    // own checks.
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    // FileOutputStream continues at the end of an existing file, so an older picture has to go
    // first.
    file.deleteFile();
    // Closed on return, so the caller finds the complete file on disk.
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
}

// A tree <root>/a/b/c (the working folder) and <root>/resources (the second place).
class JuceUtilsPictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only picks an unused name; the folder itself comes into being as a parent of the two
        // created next.
        root = juce::File::createTempFile("pictures");
        ASSERT_TRUE(root.getChildFile("a/b/c").createDirectory());
        ASSERT_TRUE(root.getChildFile("resources").createDirectory());
        name = "picture-" + juce::Uuid().toString() + ".png";
    }
    void TearDown() override { root.deleteRecursively(); }

    juce::File root;
    juce::String name; // unique, so neither the first place nor the image cache knows it
};

TEST_F(JuceUtilsPictures, MissingFromBothPlacesGivesNull)
{
    ScopedWorkingFolder cwd(root.getChildFile("a/b/c"));
    // Compared as a bare pointer, as nothing has to be freed when the result is null.
    EXPECT_EQ(JuceUtils::getImage(name), nullptr);
    EXPECT_EQ(JuceUtils::getDrawable(name), nullptr);
}

TEST_F(JuceUtilsPictures, LoadsFromResourcesThreeLevelsAboveTheWorkingFolder)
{
    // Width and height differ, so swapping them would show. Three steps up from a/b/c lead to the
    // root, where "resources" lies.
    writePng(root.getChildFile("resources").getChildFile(name), 7, 5, juce::Colours::red);
    ScopedWorkingFolder cwd(root.getChildFile("a/b/c"));

    // The returned object belongs to the caller, so a unique_ptr takes it over.
    std::unique_ptr<juce::Image> image(JuceUtils::getImage(name));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 7);
    EXPECT_EQ(image->getHeight(), 5);
    EXPECT_EQ(image->getPixelAt(3, 2).getARGB(), juce::Colours::red.getARGB());

    // The caller's copy is its own: drawing into it leaves the next caller's picture red.
    image->clear(image->getBounds(), juce::Colours::blue);
    // Copies of a juce::Image share their pixels, so if getImage handed out a mere copy of a kept
    // image, the blue would show up here.
    std::unique_ptr<juce::Image> again(JuceUtils::getImage(name));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getPixelAt(3, 2).getARGB(), juce::Colours::red.getARGB());

    std::unique_ptr<juce::Drawable> drawable(JuceUtils::getDrawable(name));
    ASSERT_NE(drawable, nullptr);
    // Drawable bounds are floating point and are rounded for the comparison with the pixel size.
    EXPECT_EQ(drawable->getDrawableBounds().toNearestInt(), juce::Rectangle<int>(0, 0, 7, 5));
}

TEST_F(JuceUtilsPictures, ResourceFolderComesFirst)
{
    // Asked from the working folder of the lookup: JUCE resolves a relatively started executable
    // against the current working folder.
    ScopedWorkingFolder cwd(root.getChildFile("a/b/c"));
    // The first place is the program's resource folder; made for this test if it is missing, and
    // left as it was found.
    struct TemporaryFolders
    {
        juce::File folder;
        juce::Array<juce::File> created; // deepest first
        juce::String name;
        // Runs even when an ASSERT ends the test early. The picture goes first, since deleteFile
        // removes a folder only when it is empty; the same rule needs the deepest folder to go
        // before its parents.
        ~TemporaryFolders()
        {
            folder.getChildFile(name).deleteFile();
            for (const juce::File& f : created)
                f.deleteFile();
        }
    } first{juce::File(Vn::JuceStringFrom(AppPaths::getResourceFolder())), {}, name};
    // Climbs from the resource folder to the first folder that exists and notes each missing one
    // on the way. If only x of x/y/z exists, it notes z and then y. This has to happen before
    // createDirectory makes them all, or nothing would be noted and the folders would stay behind.
    for (juce::File f = first.folder; !f.exists(); f = f.getParentDirectory())
        first.created.add(f);
    ASSERT_TRUE(first.folder.createDirectory());

    writePng(first.folder.getChildFile(name), 3, 3, juce::Colours::green);
    // The sizes differ, so a width of 3 tells that the first place won and 9 that the second did.
    writePng(root.getChildFile("resources").getChildFile(name), 9, 9, juce::Colours::red);
    std::unique_ptr<juce::Image> image(JuceUtils::getImage(name));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 3);
}

TEST_F(JuceUtilsPictures, UndecodableFileGivesNull)
{
    // The file is found, so the null must come from the failed decoding and not from a failed
    // lookup.
    ASSERT_TRUE(root.getChildFile("resources").getChildFile(name).replaceWithText("not a picture"));
    ScopedWorkingFolder cwd(root.getChildFile("a/b/c"));
    EXPECT_EQ(JuceUtils::getImage(name), nullptr);
    EXPECT_EQ(JuceUtils::getDrawable(name), nullptr);
}

// Damaged, foreign and absurd files in place of a picture: null, where JUCE's decoders crashed
// the program on a cut or damaged PNG or a cut GIF, and made a window of any size an SVG text
// asked for.
TEST_F(JuceUtilsPictures, DamagedForeignAndAbsurdFilesGiveNull)
{
    const juce::File file = root.getChildFile("resources").getChildFile(name);
    writePng(file, 40, 30, juce::Colours::red);
    juce::MemoryBlock good;
    ASSERT_TRUE(file.loadFileAsData(good));
    // Copies n bytes of the intact picture starting at from; the caller must keep the range inside
    // it.
    auto bytes = [&good](size_t from, size_t n) { return juce::MemoryBlock(good.begin() + from, n); };
    juce::MemoryBlock damaged = good;
    const char idat[] = "IDAT";
    // Finds the type of the first data chunk and steps over its 4 letters and the 2-byte zlib
    // header, so the index points at the compressed data itself.
    const size_t rows =
        static_cast<size_t>(std::search(good.begin(), good.end(), idat, idat + 4) - good.begin()) + 6;
    // The last 12 bytes are the end chunk: length, type and checksum of 4 bytes each. If "IDAT"
    // was not found, the index lies past the end and the test stops here before writing.
    ASSERT_LT(rows, good.getSize() - 12); // inside the rows' data
    // Flipping bits by XOR changes the byte whatever its value was. The chunk's checksum is left
    // as it was and no longer matches.
    static_cast<char*>(damaged.getData())[rows] ^= 0x55;
    juce::MemoryBlock huge = good; // declares 60000 x 60000, checksum right
    {
        auto* p = static_cast<unsigned char*>(huge.getData());
        // Width and height as big-endian 32-bit numbers: 0xEA60 is 60000.
        const unsigned char size[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
        // The width starts at byte 16, after the 8-byte signature and the length and type of the
        // header chunk, 4 bytes each.
        std::memcpy(p + 16, size, 8);
        // A chunk's checksum covers its type and data, here 4 + 13 = 17 bytes from byte 12, and is
        // stored right behind them at 12 + 17 = 29. It is renewed so that the declared size, and
        // not a wrong checksum, is what makes this file unacceptable. At 4 bytes per pixel the
        // image would take 14.4 GB.
        const juce::uint32 crc = static_cast<juce::uint32>(crc32(0, p + 12, 17));
        // Stores the highest byte first, as PNG numbers are big-endian: the shifts are 24, 16, 8
        // and 0.
        for (int i = 0; i < 4; ++i)
            p[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    }
    // Contains zero bytes, so its length is taken with sizeof, less the terminating zero; strlen
    // would stop too early.
    const char gif[] = "GIF89a\x08\x00\x08\x00\xf2\x00\x00\xff\x00\x00\xdb\x00\x24\xb6\x00\x49\x92"
                       "\x00\x6d\x6d\x00\x92\x49\x00\xb6\x24\x00\xdb\x00\x00\xff\x21\xf9\x04";
    // Complete and well formed, but stored under a name ending in .png and asking for 100000 x
    // 100000.
    const char svg[] = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" height=\"100000\">"
                       "<rect width=\"100000\" height=\"100000\"/></svg>";
    struct Case
    {
        const char* what;
        juce::MemoryBlock content;
    };
    const Case cases[] = {
        {"empty file", {}},
        {"PNG cut in half", bytes(0, good.getSize() / 2)},
        {"PNG cut after 100 bytes", bytes(0, 100)},
        {"PNG without its end chunk", bytes(0, good.getSize() - 12)},
        {"PNG with damaged rows", damaged},
        {"PNG declaring 60000 x 60000", huge},
        {"cut GIF", juce::MemoryBlock(gif, sizeof gif - 1)},
        {"SVG text", juce::MemoryBlock(svg, sizeof svg - 1)},
    };
    ScopedWorkingFolder cwd(root.getChildFile("a/b/c"));
    for (const Case& c : cases)
    {
        // (JUCE deletes the file when it is to be replaced by nothing.)
        const bool written = c.content.getSize() == 0
                                 ? file.deleteFile() && file.create()
                                 : file.replaceWithData(c.content.getData(), c.content.getSize());
        ASSERT_TRUE(written) << c.what;
        // Makes sure the intended bytes are in place, so a null below is an answer to this content
        // and not to a half-written file.
        ASSERT_EQ(file.getSize(), static_cast<juce::int64>(c.content.getSize())) << c.what;
        // The unique_ptr frees an image that comes back against expectation. The intact picture is
        // not loaded before the end of the test, so no earlier success under this name can
        // influence these rows.
        EXPECT_EQ(std::unique_ptr<juce::Image>(JuceUtils::getImage(name)), nullptr) << c.what;
        EXPECT_EQ(std::unique_ptr<juce::Drawable>(JuceUtils::getDrawable(name)), nullptr) << c.what;
    }

    // Neither a folder nor a pipe of the picture's name is read: a pipe would wait for a writer.
    ASSERT_TRUE(file.deleteFile());
    // A folder of this name exists but is no regular file, so a check for mere existence would not
    // be enough.
    ASSERT_TRUE(file.createDirectory());
    EXPECT_EQ(std::unique_ptr<juce::Image>(JuceUtils::getImage(name)), nullptr);
    ASSERT_TRUE(file.deleteRecursively());
    // The owner may read and write it, so it is refused for being a pipe and not for missing
    // permission.
    ASSERT_EQ(mkfifo(file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ(std::unique_ptr<juce::Image>(JuceUtils::getImage(name)), nullptr);
    EXPECT_EQ(std::unique_ptr<juce::Drawable>(JuceUtils::getDrawable(name)), nullptr);

    // The sound picture still loads, as image and as drawable.
    ASSERT_TRUE(file.deleteFile());
    ASSERT_TRUE(file.replaceWithData(good.getData(), good.getSize()));
    std::unique_ptr<juce::Image> image(JuceUtils::getImage(name));
    // Also shows that the failed attempts before it left nothing behind under this name that would
    // block a good file.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getBounds(), juce::Rectangle<int>(0, 0, 40, 30));
    std::unique_ptr<juce::Drawable> drawable(JuceUtils::getDrawable(name));
    ASSERT_NE(drawable, nullptr);
    EXPECT_EQ(drawable->getDrawableBounds().toNearestInt(), juce::Rectangle<int>(0, 0, 40, 30));
}

// ---- placement and looks

TEST(JuceUtilsPlacement, CenterAndCenterHorizontally)
{
    // Shared by all rows: those with "own size" use the size the row before them left, so the
    // order of the rows matters.
    juce::Component c;
    juce::Component over;
    over.setBounds(100, 50, 400, 300);

    struct Case
    {
        const char* what;
        // Stored as a function, so the call is made when its row has its turn and not while the
        // table is built.
        std::function<juce::Component*()> call;
        juce::Rectangle<int> expected;
    };
    // The spans are given as start and end, not as start and length: 100 to 301 with width 51
    // gives 100 + (201 - 51) / 2 = 175. center raises negative results to 0: (10 - 50) / 2 = -20
    // becomes 0, while centerHorizontally keeps the -20. Over a component its own position is
    // added: 100 + (400 - 100) / 2 = 250 and 50 + (300 - 60) / 2 = 170.
    const Case cases[] = {
        {"given size", [&] { return JuceUtils::center(&c, 0, 200, 0, 100, 50, 20); }, {75, 40, 50, 20}},
        {"offset span", [&] { return JuceUtils::center(&c, 100, 301, 10, 31, 51, 11); }, {175, 15, 51, 11}},
        {"negative becomes 0", [&] { return JuceUtils::center(&c, 0, 10, 0, 10, 50, 40); }, {0, 0, 50, 40}},
        {"own size", [&] { return JuceUtils::center(&c, 0, 100, 0, 100); }, {25, 30, 50, 40}},
        {"over a component", [&] { return JuceUtils::center(&c, &over, 100, 60); }, {250, 170, 100, 60}},
        {"over, own size", [&] { return JuceUtils::center(&c, &over); }, {250, 170, 100, 60}},
        {"horizontally",
         [&] { return JuceUtils::centerHorizontally(&c, 7, 0, 200, 60, 10); },
         {70, 7, 60, 10}},
        {"horizontally, no clamp",
         [&] { return JuceUtils::centerHorizontally(&c, -3, 0, 10, 50, 10); },
         {-20, -3, 50, 10}},
        {"horizontally, own size",
         [&] { return JuceUtils::centerHorizontally(&c, 5, 0, 100); },
         {25, 5, 50, 10}},
    };
    c.setBounds(0, 0, 1, 1);
    for (const Case& k : cases)
    {
        // The call moves the component and returns it, so it has to come before the look at the
        // bounds.
        EXPECT_EQ(k.call(), &c) << k.what;
        EXPECT_EQ(c.getBounds(), k.expected) << k.what;
    }

    // A null component gives null back instead of being moved.
    EXPECT_EQ(JuceUtils::center(nullptr, 0, 10, 0, 10, 5, 5), nullptr);
    EXPECT_EQ(JuceUtils::centerHorizontally(nullptr, 0, 0, 10), nullptr);
}

TEST(JuceUtilsLooks, ComboBoxTransparencyKeepsTheColours)
{
    juce::ComboBox box;
    const int ids[] = {juce::ComboBox::backgroundColourId, juce::ComboBox::outlineColourId,
                       juce::ComboBox::buttonColourId};
    // The three colours differ and are fully opaque, so a mix-up between them or an unchanged
    // alpha would show.
    box.setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff102030));
    box.setColour(juce::ComboBox::outlineColourId, juce::Colour(0xff405060));
    box.setColour(juce::ComboBox::buttonColourId, juce::Colour(0xff708090));
    // Taken before the change, because the text must stay readable and keep its colour and alpha.
    const juce::Colour textBefore = box.findColour(juce::ComboBox::textColourId);

    JuceUtils::makeComboBoxTransparent(&box, 0.25f);
    // In the order of ids, without the alpha byte.
    const juce::uint32 rgb[] = {0x102030, 0x405060, 0x708090};
    for (int i = 0; i < 3; ++i)
    {
        const juce::Colour now = box.findColour(ids[i]);
        // Alpha has 8 bits, so 0.25 can't be met exactly: 0.25 * 255 = 63.75, and 64 / 255 is
        // about 0.251.
        EXPECT_NEAR(now.getFloatAlpha(), 0.25f, 0.01f) << i;
        EXPECT_EQ(now.getARGB() & 0xffffff, rgb[i]) << i;
    }
    EXPECT_EQ(box.findColour(juce::ComboBox::textColourId), textBefore);
    JuceUtils::makeComboBoxTransparent(nullptr, 0.5f);
}

TEST(JuceUtilsLooks, ImmediateRepaintOnlyOnTheMessageThread)
{
    juce::Component c;
    c.setSize(20, 20);
    EXPECT_TRUE(JuceUtils::immediateRepaint(&c));
    EXPECT_FALSE(JuceUtils::immediateRepaint(nullptr));
    // Holds -1 until the worker has stored its answer, so a missing answer can't pass for the
    // expected 0.
    std::atomic<int> fromWorker{-1};
    std::thread worker([&] { fromWorker = JuceUtils::immediateRepaint(&c) ? 1 : 0; });
    // Waits for the worker, which uses both locals by reference, before the result is read.
    worker.join();
    EXPECT_EQ(fromWorker.load(), 0);
}

} // namespace
