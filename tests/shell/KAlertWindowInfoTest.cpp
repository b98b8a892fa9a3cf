// KAlertWindowInfo: the buttons' results and keys, the check box, and the way the multi-button
// confirmations reach the message thread.
#include "KAlertWindowInfo.h"

#include "JuceUtils.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

using Strings = std::vector<std::string>;

// Keeps every box as the program built it and answers with a fixed result and check state.
class RecordingDialogs final : public ModalDialogs
{
public:
    // The constructor installs this object as the program's dialogs and keeps the one it replaced,
    // which the destructor puts back. Instances must therefore end in the reverse order of their
    // creation.
    RecordingDialogs() : previous(setModalDialogs(this)) {}
    ~RecordingDialogs() override { setModalDialogs(previous); }

    int showAlert(AlertBox& box) override
    {
        // The copy is made before the check state is changed below, so a recorded box shows what
        // the caller passed in, and the caller's own box carries what comes back.
        boxes.push_back(box);
        onMessageThread.push_back(juce::MessageManager::getInstance()->isThisTheMessageThread());
        if (tick >= 0)
            box.checked = tick != 0;
        return result;
    }
    juce::String chooseFile(const FileRequest&) override
    {
        // No test here should open a file chooser, so a call fails the test and returns an empty
        // string to let it carry on.
        ADD_FAILURE() << "unexpected chooser";
        return {};
    }

    int result = 0;
    int tick = -1; // >= 0: the check box's state when the box closes
    std::vector<AlertBox> boxes;
    std::vector<bool> onMessageThread;

private:
    // Declared last, so the recording vectors above are already built when the initialiser of this
    // member makes the object reachable through setModalDialogs.
    ModalDialogs* previous;
};

Strings toStrings(const juce::StringArray& a)
{
    Strings out;
    for (const juce::String& s : a)
        out.push_back(s.toStdString());
    return out;
}

TEST(KAlertWindowInfo, ResultsAndKeysForOneToSixButtons)
{
    struct Case
    {
        Strings buttons;
        std::vector<int> results;
        Strings keys;
    };
    // The three lists run in parallel, one entry per button. The last button gives 0 and the
    // others count up from 1, so three buttons give 1, 2, 0. Only the first two buttons get a
    // letter, and "next" with "no" leaves the second without one. Return is added to a button only
    // in boxes of one or two.
    const Case cases[] = {
        {{"ok"}, {0}, {"return escape"}},
        {{"Yes", "No"}, {1, 0}, {"y return", "n escape"}},
        // The second button's letter is dropped when the first one has it.
        {{"save", "skip"}, {1, 0}, {"s return", "escape"}},
        {{"yes", "no", "cancel"}, {1, 2, 0}, {"y", "n", "escape"}},
        {{"next", "no", "cancel"}, {1, 2, 0}, {"n", "", "escape"}},
        {{"yes", "no", "yes to all", "cancel"}, {1, 2, 3, 0}, {"y", "n", "", "escape"}},
        {{"yes", "no", "yes to all", "no to all", "cancel"}, {1, 2, 3, 4, 0}, {"y", "n", "", "", "escape"}},
        {{"yes", "no", "yes to all", "no to all", "cancel all", "cancel"},
         {1, 2, 3, 4, 5, 0},
         {"y", "n", "", "", "", "escape"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.buttons.size() << " buttons, first " << c.buttons[0]);
        RecordingDialogs dialogs;
        // The same answer is used for each case, even for the single button whose own result is 0:
        // show() has to pass on what the dialogs return without checking it against the buttons.
        dialogs.result = 2;
        KAlertWindowInfo info;
        info.title = "Confirm";
        info.message = "Go on?";
        info.iconType = juce::MessageBoxIconType::QuestionIcon;
        info.numButtons = static_cast<int>(c.buttons.size());
        for (size_t i = 0; i < c.buttons.size(); ++i)
            info.buttons[i] = c.buttons[i];
        EXPECT_EQ(info.show(), 2);

        ASSERT_EQ(dialogs.boxes.size(), 1u);
        const AlertBox& box = dialogs.boxes[0];
        EXPECT_EQ(box.title, "Confirm");
        EXPECT_EQ(box.message, "Go on?");
        EXPECT_EQ(box.icon, AlertBox::Icon::Question);
        EXPECT_EQ(toStrings(box.buttons), c.buttons);
        EXPECT_EQ(std::vector<int>(box.results.begin(), box.results.end()), c.results);
        EXPECT_EQ(toStrings(box.keys), c.keys);
        EXPECT_TRUE(box.checkText.isEmpty());
    }
}

TEST(KAlertWindowInfo, CheckBoxAndIconReachTheBox)
{
    const std::pair<juce::MessageBoxIconType, AlertBox::Icon> icons[] = {
        {juce::MessageBoxIconType::NoIcon, AlertBox::Icon::None},
        {juce::MessageBoxIconType::QuestionIcon, AlertBox::Icon::Question},
        {juce::MessageBoxIconType::WarningIcon, AlertBox::Icon::Warning},
        {juce::MessageBoxIconType::InfoIcon, AlertBox::Icon::Info},
    };
    for (const auto& [type, icon] : icons)
    {
        RecordingDialogs dialogs;
        // The box opens checked and closes unchecked. Opposite states are needed to tell the value
        // going in from the value coming back.
        dialogs.tick = 0;
        KAlertWindowInfo info;
        info.buttons[0] = "ok";
        info.checkText = "Do not show again";
        info.checked = true;
        info.iconType = type;
        info.show();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].icon, icon);
        EXPECT_EQ(dialogs.boxes[0].checkText, "Do not show again");
        EXPECT_TRUE(dialogs.boxes[0].checked) << "the first state goes in";
        EXPECT_FALSE(info.checked) << "the final state comes back";
    }
}

TEST(KAlertWindowInfo, ShowCallbackHandsTheResultBack)
{
    RecordingDialogs dialogs;
    dialogs.result = 4;
    KAlertWindowInfo info;
    info.numButtons = 6;
    // The result travels inside the returned pointer, which is why it is cast back to an integer
    // below. The info is passed by address and has to live until the call returns.
    void* answer = juce::MessageManager::getInstance()->callFunctionOnMessageThread(&KAlertWindowInfo::showCallback,
                                                                                    &info);
    EXPECT_EQ(reinterpret_cast<juce::pointer_sized_int>(answer), 4);
    EXPECT_EQ(dialogs.boxes.size(), 1u);
}

// A worker thread asking the multi-button question waits while the message thread shows the box.
TEST(KAlertWindowInfo, ConfirmFromAWorkerIsShownOnTheMessageThread)
{
    RecordingDialogs dialogs;
    dialogs.result = 3; // the third button: "yes to all"
    dialogs.tick = 1;
    // Negative means no answer yet, which is what the pump below polls for. The value is atomic
    // because the worker writes it while this thread reads it.
    std::atomic<int> code{-1};
    std::atomic<bool> checked{false};
    std::thread worker([&] {
        bool c = false;
        code = JuceUtils::Confirm("Overwrite?", "Remember", c, true, false, false);
        checked = c;
    });
    // This thread has to run the message loop here: the worker is blocked inside Confirm until the
    // box has been shown and answered on it.
    const bool answered = pumpUntil([&] { return code.load() >= 0; }, 10000);
    // The worker stores the code before the check state, so the pump may end between the two;
    // joining makes both final. It also has to come before the assertion, since leaving the test
    // with a joinable thread would terminate the program.
    worker.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(code.load(), JuceUtils::DRC_YesToAll);
    EXPECT_TRUE(checked.load());
    ASSERT_EQ(dialogs.onMessageThread.size(), 1u);
    // Recorded inside showAlert itself, so it tells which thread showed the box and not which one
    // asked.
    EXPECT_TRUE(dialogs.onMessageThread[0]);
}

} // namespace
