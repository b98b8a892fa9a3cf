// Sending the settings to the device through the chosen port of the virtual MIDI service: the
// port selector, the question's box, the bytes on the wire, the send button while the device
// stores them (the timer ticked by hand) and the error box. When sending is possible and what a
// send hands over is the core's rule (TorvexEditorSendTest).

#include "PanelTestSupport.h"
#include "TestFiles.h"
#include "TorvexTexts.h"

#include <string>
#include <vector>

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

    // The send button as the user sees it; a disabled one says why in its tooltip.
    void expectSendButton(const std::string& text, bool enabled)
    {
        EXPECT_EQ(text, panel->sendButton()->getButtonText().toStdString());
        EXPECT_EQ(enabled, panel->sendButton()->isEnabled());
        const char* tooltip = enabled                         ? TorvexTexts::SendTooltip
                              : text == TorvexTexts::SendText ? TorvexTexts::SendTooltipNoPort
                                                              : TorvexTexts::SendTooltipWaiting;
        EXPECT_EQ(tooltip, panel->sendButton()->getTooltip().toStdString());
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

TEST_F(SendTest, TheSendQuestionIsAConfirmBoxAndOnlyYesSends)
{
    startPanel();
    choosePort();
    for (const char* answer : {"No", "Cancel", "escape"})
    {
        SCOPED_TRACE(answer);
        dialogs.shown.clear();
        dialogs.answer(answer);
        clickSend();
        ASSERT_EQ(1u, dialogs.shown.size());
        EXPECT_EQ("Confirm", dialogs.shown[0].title);
        EXPECT_EQ(kSendQuestion, dialogs.shown[0].message);
        EXPECT_TRUE(service().SentPackets().empty());
        expectSendButton("SEND", true);
    }
}

TEST_F(SendTest, TheDumpGoesToThePortAndTheButtonWaitsForTheDevice)
{
    startPanel();
    choosePort();
    pick(panel->programTypeBox(), "Different Settings");
    pick(panel->outputTypeBox(), "Whammy & Clock");
    const Bytes expected = composedDump(*panel);

    dialogs.answer("Yes");
    clickSend();
    EXPECT_EQ(expected, sentBytes());
    ASSERT_FALSE(service().SentPackets().empty());
    for (const Vn::VirtualMidiService::SentPacket& packet : service().SentPackets())
        EXPECT_EQ(port, packet.destination);
    expectSendButton("(waiting for device)", false);
    // The device's store time counts from the last byte, which the session reports.
    ASSERT_TRUE(loop.runUntil([&] { return panel->getEditor().isWaiting(); }, 5000));

    Vn::TestLoopTimer* timer = sendTimer();
    ASSERT_NE(nullptr, timer);
    EXPECT_EQ(6000, timer->getScheduledInterval());
    timer->timerCallback();
    expectSendButton("SEND", true);

    // Closing the window while waiting: the timer goes and never ticks.
    dialogs.answer("Yes");
    clickSend();
    expectSendButton("(waiting for device)", false);
    panel->close();
    EXPECT_EQ(nullptr, panel->getSendTimer());
}

TEST_F(SendTest, ARefusedSendIsAnErrorBoxAndTheButtonStaysReady)
{
    startPanel();
    choosePort();
    service().FailNext(Vn::VirtualMidiService::Operation::Send, Vn::kVirtualMidiNoConnection);
    dialogs.answer("Yes");
    dialogs.answer("OK");
    clickSend();

    // The session reports the refusal on the message thread, after the click.
    ASSERT_TRUE(loop.runUntil([&] { return dialogs.shown.size() == 2u; }, 5000));
    EXPECT_EQ("Error", dialogs.shown[1].title);
    EXPECT_EQ(kSendError, dialogs.shown[1].message);
    EXPECT_EQ(std::vector<std::string>{"OK"}, dialogs.shown[1].buttons);
    EXPECT_TRUE(service().SentPackets().empty());
    expectSendButton("SEND", true);
}

namespace
{

std::vector<std::string> menuRows(const juce::PopupMenu& menu)
{
    std::vector<std::string> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        out.push_back(std::to_string(it.getItem().itemID) + (it.getItem().isTicked ? " * " : "   ") +
                      it.getItem().text.toStdString());
    return out;
}

} // namespace

// The SEND button's context menu sets the pace of the next send, which the settings file keeps.
TEST_F(SendTest, TheSendButtonsMenuChoosesTheSendSpeed)
{
    startPanel();
    EXPECT_EQ((std::vector<std::string>{"1 * Send speed: normal", "2   Send speed: half", "3   Send speed: quarter"}),
              menuRows(panel->createSendMenu()));
    panel->sendMenuItemChosen(Vn::TorvexEditor::SendSpeedHalfItem);
    EXPECT_EQ((std::vector<std::string>{"1   Send speed: normal", "2 * Send speed: half", "3   Send speed: quarter"}),
              menuRows(panel->createSendMenu()));

    choosePort();
    dialogs.answer("Yes");
    clickSend();
    const std::vector<Vn::VirtualMidiService::SentPacket> packets = service().SentPackets();
    ASSERT_GT(packets.size(), 2u);
    // Each piece leaves twice the wire time of the piece before it after that one.
    const Vn::MidiTimeStamp step = packets[1].timeStamp - packets[0].timeStamp;
    EXPECT_EQ(2 * packets[0].bytes.size() * Vn::MidiWireNanosPerByte, step);
    EXPECT_EQ(composedDump(*panel), sentBytes());
    ASSERT_TRUE(loop.runUntil([&] { return panel->getEditor().isWaiting(); }, 5000));

    const std::string settings = settingsFile();
    closePanel();
    const std::string text = Vn::readWholeTestFile(settings);
    EXPECT_NE(std::string::npos, text.find("SendSpeed=50")) << text;
}

// The port goes before the last byte has left: the send was not complete, and the user hears it.
TEST_F(SendTest, APortThatGoesWhileTheDumpLeavesIsAnErrorBox)
{
    startPanel();
    choosePort();
    dialogs.answer("Yes");
    dialogs.answer("OK");
    clickSend();
    expectSendButton("(waiting for device)", false);
    service().RemoveEndpoint(port);
    ASSERT_TRUE(loop.runUntil([&] { return dialogs.shown.size() == 2; }, 5000));
    EXPECT_EQ(kSendError, dialogs.shown[1].message);
    EXPECT_FALSE(panel->getEditor().isWaiting());
}
