// Sending the settings to the device from the editor core: the question, the bytes handed to the
// sender, the device's store time on the test's message loop, and the errors.

#include "EditorCoreTestSupport.h"
#include "TIniFile.h"

#include <string>

namespace
{

using namespace Vn;
using Buttons = TorvexQuestion::Buttons;

const char* const kSendQuestion =
    "Sending the data will write (and overwrite) all 19 programs.\nDo you want to send all programs now?";
const char* const kSendError = "An error occurred when sending the Torvex MIDI 5 File.\nPlease verify the MIDI port.";

class EditorCoreSendTest : public EditorCoreTest
{
protected:
    TestLoopTimer* sendTimer() { return dynamic_cast<TestLoopTimer*>(editor->getSendTimer()); }

    // The send button as the user sees it.
    void expectSendButton(const std::string& text, bool usable)
    {
        EXPECT_EQ(text, str(editor->sendButtonText()));
        EXPECT_EQ(usable, editor->canSend());
    }

    void expectQuestion(size_t index, Buttons buttons, const std::string& text)
    {
        ASSERT_LT(index, ui.asked.size());
        EXPECT_FALSE(ui.asked[index].chooser);
        EXPECT_EQ(buttons, ui.asked[index].buttons);
        EXPECT_EQ(text, ui.asked[index].text);
    }
};

} // namespace

TEST_F(EditorCoreSendTest, TheSendButtonFollowsThePortChoice)
{
    startEditor();
    expectSendButton("SEND", false);
    const int redraws = ui.changes;
    editor->setPortChosen(true);
    expectSendButton("SEND", true);
    EXPECT_GT(ui.changes, redraws);
    editor->setPortChosen(false);
    expectSendButton("SEND", false);

    // Without a port a send asks nothing and sends nothing.
    editor->send();
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_TRUE(sender.sent.empty());
}

TEST_F(EditorCoreSendTest, AnsweringAnythingButYesSendsNothing)
{
    startEditor();
    editor->setPortChosen(true);
    for (TorvexAnswer answer : {TorvexAnswer::No, TorvexAnswer::Cancel})
    {
        ui.asked.clear();
        ui.answer(answer);
        editor->send();
        ASSERT_EQ(1u, ui.asked.size());
        expectQuestion(0, Buttons::YesNo, kSendQuestion);
        EXPECT_TRUE(sender.sent.empty());
        EXPECT_EQ(nullptr, editor->getSendTimer());
        expectSendButton("SEND", true);
    }
}

TEST_F(EditorCoreSendTest, SendingHandsOverTheSavedBytesAndWaitsForTheDeviceToStoreThem)
{
    startEditor();
    editor->setPortChosen(true);
    pick(SelProgram, "Program 19");
    pick(SelProgramType, "Different Settings");
    pick(SelStep1 + 3, "Dive Bomb - OFF");
    pick(SelOutputType, "Whammy & Clock");
    const Bytes expected = composed();

    ui.answer(TorvexAnswer::Yes);
    editor->send();

    ASSERT_EQ(1u, sender.sent.size());
    const Bytes& sent = sender.sent[0];
    EXPECT_EQ(expected, sent);
    ASSERT_EQ(690u, sent.size());
    EXPECT_EQ(0xF0, sent.front());
    EXPECT_EQ(0xF7, sent.back());
    for (int p = 1; p <= 19; ++p)
        EXPECT_EQ(p, sent[blockStart(p)]) << "program " << p;
    // The same bytes a save writes.
    ui.choose(path("sent.syx"));
    editor->save();
    EXPECT_EQ(sent, readBytes(path("sent.syx")));
    pick(SelMidiChannel, "9");
    ASSERT_TRUE(dirty());

    expectSendButton("(waiting for device)", false);
    EXPECT_TRUE(editor->isWaiting());
    TestLoopTimer* timer = sendTimer();
    ASSERT_NE(nullptr, timer);
    EXPECT_EQ(TorvexDumpModel::StoreTimeMs, timer->GetInterval());
    EXPECT_EQ(6000, timer->getScheduledInterval());
    EXPECT_TRUE(timer->IsEnabled());

    // While waiting: no question, nothing sent.
    editor->send();
    EXPECT_EQ(1u, sender.sent.size());
    EXPECT_EQ(2u, ui.asked.size()) << "the send question and the save's chooser only";

    // The loop ticks it once the store time is over, and once only.
    loop.runFor(200);
    EXPECT_TRUE(editor->isWaiting()) << "not before the store time";
    const int redraws = ui.changes;
    timer->timerCallback();
    expectSendButton("SEND", true);
    EXPECT_FALSE(editor->isWaiting());
    EXPECT_FALSE(timer->IsEnabled()) << "one tick per send";
    EXPECT_GT(ui.changes, redraws);
    EXPECT_TRUE(dirty()) << "sending is no saving";

    // The second send reuses the timer and starts its six seconds anew.
    const int starts = timer->getStartCount();
    ui.answer(TorvexAnswer::Yes);
    editor->send();
    ASSERT_EQ(2u, sender.sent.size());
    EXPECT_EQ(composed(), sender.sent[1]);
    EXPECT_EQ(timer, sendTimer());
    EXPECT_EQ(starts + 1, timer->getStartCount());
    EXPECT_TRUE(timer->IsEnabled());
    expectSendButton("(waiting for device)", false);

    // Deleting the editor while waiting deletes its timer, which never ticks.
    editor.reset();
    EXPECT_EQ(0, loop.runPending());
}

TEST_F(EditorCoreSendTest, TheWaitEndsAfterTheStoreTimeOnTheMessageLoop)
{
    startEditor();
    editor->setPortChosen(true);
    ui.answer(TorvexAnswer::Yes);
    editor->send();
    ASSERT_TRUE(editor->isWaiting());
    EXPECT_FALSE(loop.runUntil([&] { return !editor->isWaiting(); }, TorvexDumpModel::StoreTimeMs - 300));
    EXPECT_TRUE(loop.runUntil([&] { return !editor->isWaiting(); }, 2000));
    expectSendButton("SEND", true);
}

TEST_F(EditorCoreSendTest, WhileWaitingAnotherPortChoiceKeepsSendingBlocked)
{
    startEditor();
    editor->setPortChosen(true);
    ui.answer(TorvexAnswer::Yes);
    editor->send();

    editor->setPortChosen(false);
    editor->setPortChosen(true);
    expectSendButton("(waiting for device)", false);

    editor->setPortChosen(false);
    sendTimer()->timerCallback();
    expectSendButton("SEND", false);
}

TEST_F(EditorCoreSendTest, ARefusedSendIsReportedAndTheEditorStaysReady)
{
    startEditor();
    editor->setPortChosen(true);
    sender.results = {0};
    ui.answer(TorvexAnswer::Yes);
    ui.answer(TorvexAnswer::Ok);
    editor->send();

    ASSERT_EQ(2u, ui.asked.size());
    expectQuestion(1, Buttons::Ok, kSendError);
    EXPECT_EQ(1u, sender.sent.size()) << "offered once";
    EXPECT_EQ(nullptr, editor->getSendTimer());
    EXPECT_FALSE(editor->isWaiting());
    expectSendButton("SEND", true);

    // The user may try again at once.
    ui.answer(TorvexAnswer::Yes);
    editor->send();
    EXPECT_EQ(2u, sender.sent.size());
    expectSendButton("(waiting for device)", false);
}

// The question and the sender may answer later: the bytes are those of the moment the user
// asked, and the wait starts when the sender reports.
TEST_F(EditorCoreSendTest, LateAnswersSendTheBytesOfTheMomentOfAsking)
{
    startEditor();
    editor->setPortChosen(true);
    const Bytes asked = composed();
    ui.hold = true;
    sender.hold = true;
    ui.answer(TorvexAnswer::Yes);
    editor->send();
    EXPECT_EQ(1, editor->pendingQuestions());
    pick(SelMidiChannel, "2"); // while the question is open
    EXPECT_TRUE(sender.sent.empty());

    ui.release();
    ASSERT_EQ(1u, sender.sent.size());
    EXPECT_EQ(asked, sender.sent[0]);
    EXPECT_FALSE(editor->isWaiting()) << "not before the sender reports";
    // The bytes are still leaving: no second send over them, and the button says so.
    EXPECT_TRUE(editor->isSending());
    expectSendButton("(waiting for device)", false);
    editor->send();
    EXPECT_EQ(1u, sender.sent.size());
    sender.release();
    EXPECT_FALSE(editor->isSending());
    EXPECT_TRUE(editor->isWaiting());

    // A report that comes after the editor is gone does nothing.
    sendTimer()->timerCallback();
    ui.answer(TorvexAnswer::Yes);
    editor->send();
    ui.release();
    ASSERT_EQ(1u, sender.held.size());
    editor.reset();
    sender.release();
    EXPECT_EQ(0, loop.runPending());
}

// The send speed: the SEND button's menu, the settings file, and what the front end's sender is
// told. A hand-edited or damaged value gives the normal speed.
TEST_F(EditorCoreSendTest, TheSendSpeedComesFromTheMenuAndTheSettingsFile)
{
    startEditor();
    using Item = TorvexEditor::MenuItem;
    auto menu = [&]
    {
        std::vector<std::string> rows;
        for (const Item& item : editor->sendMenu())
            rows.push_back(std::to_string(item.id) + (item.ticked ? " * " : "   ") + str(item.text) +
                           (item.enabled ? "" : " (disabled)"));
        return rows;
    };
    EXPECT_EQ(100, editor->sendSpeed());
    EXPECT_EQ((std::vector<std::string>{"1 * Send speed: normal", "2   Send speed: half", "3   Send speed: quarter"}),
              menu());

    const int redraws = ui.changes;
    editor->sendMenuItemChosen(TorvexEditor::SendSpeedQuarterItem);
    EXPECT_EQ(25, editor->sendSpeed());
    EXPECT_GT(ui.changes, redraws);
    EXPECT_EQ((std::vector<std::string>{"1   Send speed: normal", "2   Send speed: half", "3 * Send speed: quarter"}),
              menu());
    editor->sendMenuItemChosen(0); // closed without a choice
    EXPECT_EQ(25, editor->sendSpeed());
    editor->sendMenuItemChosen(TorvexEditor::SendSpeedHalfItem);
    EXPECT_EQ(50, editor->sendSpeed());

    TIniFile written(KString(path("written.kvps").c_str()));
    editor->writeSettings(written);
    EXPECT_EQ("50", str(written.ReadString("Current", "SendSpeed", "")));

    const std::pair<const char*, int> stored[] = {
        {"", 100},   {"SendSpeed=50", 50},   {"SendSpeed=25", 25},  {"SendSpeed=75", 75},
        {"SendSpeed=10", 10}, {"SendSpeed=9", 100}, {"SendSpeed=101", 100}, {"SendSpeed=-50", 100},
        {"SendSpeed=half", 100}, {"SendSpeed=0050", 100}, {"SendSpeed=", 100},
    };
    for (const auto& c : stored)
    {
        SCOPED_TRACE(c.first);
        const std::string text = std::string("[Current]\n") + c.first + "\n";
        TIniFile ini(KString(path("settings.kvps").c_str()));
        ini.ReadFromBuffer(text.c_str(), (int)text.size());
        editor->readSettings(ini);
        EXPECT_EQ(c.second, editor->sendSpeed());
    }
    // A speed the menu does not offer is kept, with no item ticked.
    const std::string text = "[Current]\nSendSpeed=75\n";
    TIniFile ini(KString(path("settings.kvps").c_str()));
    ini.ReadFromBuffer(text.c_str(), (int)text.size());
    editor->readSettings(ini);
    EXPECT_EQ((std::vector<std::string>{"1   Send speed: normal", "2   Send speed: half", "3   Send speed: quarter"}),
              menu());
}

// A second press of SEND (a key, a screen reader's action) while the send question is open, while
// the bytes are leaving or while the device stores them starts nothing: one question, one send.
// Two questions answered Yes one after the other would put a second dump on the wire during the
// device's store time.
TEST_F(EditorCoreSendTest, NoSecondSendStartsWhileTheQuestionIsOpenOrADumpIsLeavingOrBeingStored)
{
    startEditor();
    editor->setPortChosen(true);
    ui.hold = true;
    ui.answer(TorvexAnswer::Yes);
    ui.answer(TorvexAnswer::Yes);
    editor->send();
    EXPECT_FALSE(editor->canSend()) << "not while the question is open";
    EXPECT_TRUE(editor->isAskingToSend());
    editor->send();
    EXPECT_EQ(1u, ui.asked.size()) << "no second question";
    ui.release();
    ASSERT_EQ(1u, sender.sent.size());
    EXPECT_FALSE(editor->isAskingToSend());
    EXPECT_TRUE(editor->isWaiting());
    EXPECT_EQ(1u, sender.sent.size()) << "nothing sent during the store time";
    EXPECT_FALSE(ui.scriptUsedUp()) << "the second Yes was never asked for";
    ui.answers.clear();

    // In flight, and then stored: still one question and one send each.
    sendTimer()->timerCallback();
    ui.hold = false;
    sender.hold = true;
    ui.answer(TorvexAnswer::Yes);
    editor->send();
    ASSERT_EQ(2u, sender.sent.size());
    editor->send();
    EXPECT_EQ(2u, ui.asked.size());
    sender.release();
    editor->send();
    EXPECT_EQ(2u, ui.asked.size());
    EXPECT_EQ(2u, sender.sent.size());

    // A No closes the question and SEND is usable again.
    sendTimer()->timerCallback();
    ui.answer(TorvexAnswer::No);
    editor->send();
    EXPECT_FALSE(editor->isAskingToSend());
    expectSendButton("SEND", true);
}

// A SEND that cannot be used says why in its tooltip.
TEST_F(EditorCoreSendTest, TheSendTooltipSaysWhySendingIsNotPossible)
{
    startEditor();
    EXPECT_EQ(TorvexTexts::SendTooltipNoPort, str(editor->sendButtonTooltip()));
    EXPECT_EQ("send the settings to the device (choose the MIDI port of your device first)",
              str(editor->sendButtonTooltip()));
    editor->setPortChosen(true);
    EXPECT_EQ("send the settings to the device", str(editor->sendButtonTooltip()));
    sender.hold = true;
    ui.answer(TorvexAnswer::Yes);
    editor->send();
    EXPECT_EQ(TorvexTexts::SendTooltipWaiting, str(editor->sendButtonTooltip())) << "leaving";
    sender.release();
    editor->setPortChosen(false);
    EXPECT_EQ("send the settings to the device (waiting for the device to store the last settings sent)",
              str(editor->sendButtonTooltip()))
        << "stored: the wait is what the user waits for first";
    sendTimer()->timerCallback();
    EXPECT_EQ(TorvexTexts::SendTooltipNoPort, str(editor->sendButtonTooltip()));
}
