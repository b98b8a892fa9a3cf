// Sending the settings to the device through the chosen port of the virtual MIDI service: the
// question, the bytes on the wire, the six seconds of waiting (ticked by hand) and the errors.

#include "PanelTestSupport.h"

#include <string>

namespace
{

const char* const kSendQuestion =
    "Sending the data will write (and overwrite) all 19 programs.\nDo you want to send all programs now?";
const char* const kSendError = "An error occurred when sending the Torvex MIDI 5 File.\nPlease verify the MIDI port.";

class SendTest : public PanelTest
{
protected:
    void clickSend() { panel->buttonClicked(panel->sendButton()); }

    Vn::TestLoopTimer* sendTimer()
    {
        return dynamic_cast<Vn::TestLoopTimer*>(panel->getSendTimer());
    }

    // The send button as the user sees it.
    void expectSendButton(const std::string& text, bool enabled)
    {
        EXPECT_EQ(text, panel->sendButton()->getButtonText().toStdString());
        EXPECT_EQ(enabled, panel->sendButton()->isEnabled());
    }
};

} // namespace

TEST_F(SendTest, TheSendButtonFollowsThePortSelection)
{
    startPanel();
    ASSERT_EQ(0, panel->midiPortBox()->getSelectedItemIndex()) << "\"(none)\" comes first";
    expectSendButton("SEND", false);

    choosePort();
    expectSendButton("SEND", true);
    // The choice is kept as the alias "MIDI Output Device", which the settings file stores.
    Vn::TMidiAlias* alias = Vn::TMidiAliasManager::instance()->GetAliasByName("MIDI Output Device", Vn::AliasMidiOut, 0);
    ASSERT_NE(nullptr, alias);
    EXPECT_NE(std::string::npos, std::string(alias->deviceName.c_str()).find(kPortName));

    panel->midiPortBox()->setSelectedId(-1, juce::sendNotificationSync);
    ASSERT_TRUE(pumpUntil([&] { return panel->midiPortBox()->getSelectedItemIndex() == 0; }, 5000));
    expectSendButton("SEND", false);
}

TEST_F(SendTest, AnsweringNoSendsNothing)
{
    startPanel();
    choosePort();
    for (const char* answer : {"No", "Cancel"})
    {
        SCOPED_TRACE(answer);
        dialogs.shown.clear();
        dialogs.answer(answer);
        clickSend();
        ASSERT_EQ(1u, dialogs.shown.size());
        EXPECT_EQ("Confirm", dialogs.shown[0].title);
        EXPECT_EQ(kSendQuestion, dialogs.shown[0].message);
        EXPECT_TRUE(service().SentPackets().empty());
        EXPECT_EQ(nullptr, panel->getSendTimer());
        expectSendButton("SEND", true);
    }
}

TEST_F(SendTest, SendingWritesTheSavedBytesAndWaitsSixSecondsForTheDevice)
{
    startPanel();
    choosePort();
    pick(panel->programBox(), "Program 19");
    pick(panel->programTypeBox(), "Different Settings");
    pick(panel->stepBox(3), "Dive Bomb - OFF");
    pick(panel->outputTypeBox(), "Whammy & Clock");
    const Bytes expected = composedDump(*panel);

    dialogs.answer("Yes");
    clickSend();

    const Bytes sent = sentBytes();
    EXPECT_EQ(expected, sent);
    ASSERT_EQ(690u, sent.size());
    EXPECT_EQ(0xF0, sent.front());
    EXPECT_EQ(0xF7, sent.back());
    for (int p = 1; p <= 19; ++p)
        EXPECT_EQ(p, sent[blockStart(p)]) << "program " << p;
    for (const Vn::VirtualMidiService::SentPacket& packet : service().SentPackets())
        EXPECT_EQ(port, packet.destination);

    expectSendButton("(waiting for device)", false);
    EXPECT_TRUE(panel->isWaiting());
    Vn::TestLoopTimer* timer = sendTimer();
    ASSERT_NE(nullptr, timer);
    EXPECT_EQ(6000, timer->GetInterval());
    EXPECT_EQ(6000, timer->getScheduledInterval());
    EXPECT_TRUE(timer->IsEnabled());
    EXPECT_TRUE(panel->getModel().isDirty()) << "sending is no saving";

    timer->timerCallback();
    expectSendButton("SEND", true);
    EXPECT_FALSE(panel->isWaiting());
    EXPECT_FALSE(timer->IsEnabled()) << "one tick per send";

    // The second send reuses the timer and starts its six seconds anew.
    const int starts = timer->getStartCount();
    service().ClearSentPackets();
    dialogs.answer("Yes");
    clickSend();
    EXPECT_EQ(expected, sentBytes());
    EXPECT_EQ(timer, sendTimer());
    EXPECT_EQ(starts + 1, timer->getStartCount());
    EXPECT_TRUE(timer->IsEnabled());
    expectSendButton("(waiting for device)", false);

    // Closing the window while waiting: the timer goes and never ticks.
    panel->close();
    EXPECT_EQ(nullptr, panel->getSendTimer());
}

TEST_F(SendTest, WhileWaitingAnotherPortChoiceKeepsTheButtonDisabled)
{
    startPanel();
    choosePort();
    dialogs.answer("Yes");
    clickSend();

    panel->midiPortBox()->setSelectedId(-1, juce::sendNotificationSync);
    choosePort();
    expectSendButton("(waiting for device)", false);

    panel->midiPortBox()->setSelectedId(-1, juce::sendNotificationSync);
    ASSERT_TRUE(pumpUntil([&] { return panel->midiPortBox()->getSelectedItemIndex() == 0; }, 5000));
    sendTimer()->timerCallback();
    expectSendButton("SEND", false);
}

TEST_F(SendTest, ARefusedSendIsReportedAndTheEditorStaysReady)
{
    startPanel();

    // No port open: the button is off, and a send asked for anyway asks nothing and sends nothing.
    expectSendButton("SEND", false);
    panel->getEditor().send();
    EXPECT_TRUE(dialogs.shown.empty());

    // The service refuses the bytes.
    choosePort();
    service().FailNext(Vn::VirtualMidiService::Operation::Send, Vn::kVirtualMidiNoConnection);
    dialogs.answer("Yes");
    dialogs.answer("OK");
    clickSend();

    ASSERT_EQ(2u, dialogs.shown.size());
    EXPECT_EQ("Error", dialogs.shown[1].title);
    EXPECT_EQ(kSendError, dialogs.shown[1].message);
    EXPECT_TRUE(service().SentPackets().empty());
    EXPECT_EQ(nullptr, panel->getSendTimer());
    EXPECT_FALSE(panel->isWaiting());
    expectSendButton("SEND", true);

    // The user may try again at once.
    dialogs.answer("Yes");
    clickSend();
    EXPECT_EQ(690u, sentBytes().size());
    expectSendButton("(waiting for device)", false);
}
