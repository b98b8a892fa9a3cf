// The editor from the keyboard and through a screen reader: the shortcuts run the buttons' own
// flows with their questions, Tab visits the controls in the order of the layout, and every
// control tells a screen reader what it is and what it shows.

#include "PanelTestSupport.h"

#include <string>
#include <vector>

namespace
{

// Drives the panel with key presses handed straight to keyPressed() and inspects the focus order
// and accessibility handlers that JUCE builds for it. Questions are answered from a script:
// answers are queued before the key is pressed, and the titles of the boxes shown tell which flow
// ran. The tests read the outcome from the model, the bytes sent, the current program and the
// selector texts. Tab order is checked against a written list and against the controls' positions,
// and screen reader output against the text each selector shows.
juce::KeyPress ctrl(int key, bool shift = false)
{
    // The text character is 0, so the shortcuts have to be recognised by key code and modifiers
    // alone.
    return juce::KeyPress(
        key, juce::ModifierKeys::ctrlModifier | (shift ? juce::ModifierKeys::shiftModifier : 0), 0);
}

// The titles of the boxes asked so far, in order.
std::vector<std::string> titles(const ScriptedDialogs& d)
{
    std::vector<std::string> out;
    for (const ScriptedDialogs::Shown& s : d.shown)
        out.push_back(s.title);
    return out;
}

} // namespace

TEST_F(PanelTest, ShortcutsRunTheButtonsFlowsThroughTheirQuestions)
{
    // Both 'o' and 'O' are used, so letter case must not matter. Over changes, Ctrl+O asks twice:
    // "No" answers the first box, and the cancelled chooser then leaves the changed document in
    // place.
    const struct
    {
        const char* name;
        juce::KeyPress key;
        // Says both whether an edit is made before the key and whether the document must still be
        // dirty after it, since every flow here ends without saving or loading.
        bool changed;
        std::vector<std::string> answers; // alert answers, then "" for a cancelled chooser
        std::vector<std::string> asked;
    } cases[] = {
        {"Ctrl+O", ctrl('o'), false, {""}, {"Open a Torvex MIDI 5 File"}},
        {"Ctrl+O over changes", ctrl('O'), true, {"No", ""}, {"Confirm", "Open a Torvex MIDI 5 File"}},
        {"Ctrl+S", ctrl('s'), false, {""}, {"Save a Torvex MIDI 5 File"}},
        {"Ctrl+Q over changes, cancelled", ctrl('q'), true, {"Cancel"}, {"Confirm"}},
        {"Ctrl+Q unchanged", ctrl('q'), false, {}, {}},
        {"Ctrl+Return without a port", ctrl(juce::KeyPress::returnKey), false, {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new panel for each case keeps one case's edit out of the next.
        startPanel();
        if (c.changed)
            pick(panel->midiChannelBox(), "7");
        // The answers must be waiting before the key is pressed, because the checks follow
        // directly after keyPressed() returns.
        for (const std::string& a : c.answers)
        {
            if (a.empty())
                dialogs.choose("");
            else
                dialogs.answer(a);
        }
        // Only boxes caused by the key itself may count.
        dialogs.shown.clear();
        // The key counts as handled even when the shortcut has nothing to do, as with Ctrl+Return
        // without a port.
        EXPECT_TRUE(panel->keyPressed(c.key));
        EXPECT_EQ(c.asked, titles(dialogs));
        EXPECT_EQ(c.changed, panel->getModel().isDirty() != 0) << "the document is as it was";
        destroyPanel();
    }
}

TEST_F(PanelTest, CtrlReturnSendsOnlyWhenTheSendButtonCouldBePressed)
{
    startPanel();
    choosePort();
    // Taken before the first key press, so both the refused and the accepted send are measured
    // against the same document.
    const Bytes expected = composedDump(*panel);
    dialogs.answer("No");
    EXPECT_TRUE(panel->keyPressed(ctrl(juce::KeyPress::returnKey)));
    EXPECT_TRUE(sentBytes().empty());

    // The answer stays queued while the button is tried first; the key press on the panel is what
    // uses it. The button is called through juce::Component, where keyPressed() is public.
    dialogs.answer("Yes");
    // The focused button does not take the key as a click of its own.
    EXPECT_FALSE(
        static_cast<juce::Component*>(panel->fileOpenButton())->keyPressed(ctrl(juce::KeyPress::returnKey)));
    EXPECT_TRUE(panel->keyPressed(ctrl(juce::KeyPress::returnKey)));
    EXPECT_EQ(expected, sentBytes());
    // The wait for the device begins once the session reports the last byte gone.
    ASSERT_TRUE(loop.runUntil([&] { return panel->isWaiting(); }, 5000));

    // While waiting: no question, nothing sent.
    const size_t asked = dialogs.shown.size();
    EXPECT_TRUE(panel->keyPressed(ctrl(juce::KeyPress::returnKey)));
    EXPECT_EQ(asked, dialogs.shown.size());
    // The bytes still equal one dump, so a second send would show as extra bytes.
    EXPECT_EQ(expected, sentBytes());
}

TEST_F(PanelTest, CtrlPageUpAndDownShowThePreviousAndNextProgram)
{
    startPanel();
    // Program 2 gets a type of its own, so the selectors can later prove that they show program 2
    // and not merely its number.
    pick(panel->programBox(), "Program 2");
    pick(panel->programTypeBox(), "Different Settings");
    pick(panel->programBox(), "Program 1");
    ASSERT_TRUE(panel->getModel().isDirty());

    // At the first program the key is still handled, but the program stays 1. The same holds at
    // program 19 for the other direction.
    EXPECT_TRUE(panel->keyPressed(ctrl(juce::KeyPress::pageUpKey)));
    EXPECT_EQ(1, panel->getCurrentProgram()) << "no program before the first";
    EXPECT_TRUE(panel->keyPressed(ctrl(juce::KeyPress::pageDownKey)));
    EXPECT_EQ(2, panel->getCurrentProgram());
    EXPECT_EQ("Different Settings", shown(panel->programTypeBox()));
    EXPECT_EQ("[not applicable]", shown(panel->baseSettingBox()));
    // The one undo step is the type chosen for program 2; the program changes before and after it
    // add none.
    EXPECT_EQ(1, panel->getHistory().undoCount()) << "choosing a program edits nothing";

    pick(panel->programBox(), "Program 19");
    EXPECT_TRUE(panel->keyPressed(ctrl(juce::KeyPress::pageDownKey)));
    EXPECT_EQ(19, panel->getCurrentProgram());
    EXPECT_TRUE(panel->keyPressed(ctrl(juce::KeyPress::pageUpKey)));
    EXPECT_EQ(18, panel->getCurrentProgram());
    // The selectors follow the shortcut too: program 18 shows its own type, not the one edited in
    // program 2.
    EXPECT_EQ("Loop, No Portamento", shown(panel->programTypeBox()));

    // Keys without Ctrl are the focused control's, not shortcuts.
    EXPECT_FALSE(panel->keyPressed(juce::KeyPress('z')));
    EXPECT_FALSE(panel->keyPressed(juce::KeyPress(juce::KeyPress::pageDownKey)));
}

TEST_F(PanelTest, TabVisitsTheEnabledControlsInTheOrderOfTheLayout)
{
    startPanel();
    // Only steps 1 to 5 remain enabled, so steps 6 to 16 must be missing from the Tab order.
    pick(panel->stepCountBox(), "5 Steps");
    pick(panel->programTypeBox(), "Step Portamento"); // no duration
    // Without a port the send button is disabled and would not be visited.
    choosePort();

    std::vector<juce::Component*> want = {panel->fileOpenButton(), panel->midiPortBox(),   panel->fileSaveButton(),
                                          panel->sendButton(),     panel->programBox(),    panel->programTypeBox(),
                                          panel->stepCountBox(),   panel->baseSettingBox()};
    for (int i = 0; i < 5; ++i)
        want.push_back(panel->stepBox(i));
    // The casts give the braced list a single element type; the pointers to different control
    // classes would not let the compiler deduce one.
    for (juce::Component* c :
         {(juce::Component*)panel->midiChannelBox(), (juce::Component*)panel->loopPortamentoRateBox(),
          (juce::Component*)panel->outputTypeBox(), (juce::Component*)panel->stepPortamentoRateBox(),
          (juce::Component*)panel->linkButton()})
        want.push_back(c);

    const std::unique_ptr<juce::ComponentTraverser> traverser = panel->createKeyboardFocusTraverser();
    // The whole list is compared first, then each single step, as Tab moves by asking for the next
    // component.
    EXPECT_EQ(want, traverser->getAllComponents(panel.get()));
    for (size_t i = 0; i + 1 < want.size(); ++i)
        EXPECT_EQ(want[i + 1], traverser->getNextComponent(want[i])) << "after control " << i;
    EXPECT_EQ(nullptr, traverser->getNextComponent(want.back())) << "Tab stays within the panel's controls";

    // The layout's rows read top to bottom, each left to right.
    for (size_t i = 0; i + 1 < want.size(); ++i)
    {
        const juce::Rectangle<int> a = want[i]->getBounds();
        const juce::Rectangle<int> b = want[i + 1]->getBounds();
        // Tops that differ by at most 5 pixels count as one row, where the left edge must then
        // increase. The open button at y 15 and the port selector at y 18 share a row, so 34 < 131
        // decides; from there to the save button at y 50 a new row begins and x may go back.
        EXPECT_TRUE(a.getY() < b.getY() + 5 && (b.getY() > a.getY() + 5 || a.getX() < b.getX()))
            << "control " << i << " at " << a.toString() << " comes before " << b.toString();
    }
}

TEST_F(PanelTest, EveryControlTellsAScreenReaderItsTitleRoleAndValue)
{
    startPanel();
    pick(panel->programBox(), "Program 3");
    // This type leaves the base setting and the duration without a choice, so the table can check
    // that their placeholder texts are read out as values.
    pick(panel->programTypeBox(), "Different Settings");
    // A screen reader reaches the controls of a panel that is on the desktop.
    panel->addToDesktop(0);
    using Role = juce::AccessibilityRole;
    const struct
    {
        juce::Component* control;
        std::string title;
        Role role;
        // Expected values taken with shown() are read while the table is built, so the program and
        // its type have to be picked before it.
        std::string value; // "-" for controls without a value
    } cases[] = {
        {panel->fileOpenButton(), "file OPEN", Role::button, "-"},
        {panel->fileSaveButton(), "file SAVE", Role::button, "-"},
        {panel->sendButton(), "SEND", Role::button, "-"},
        {panel->midiPortBox(), "MIDI Output Device", Role::comboBox, shown(panel->midiPortBox())},
        {panel->programBox(), "Program", Role::comboBox, "Program 3"},
        {panel->programTypeBox(), "Program Type", Role::comboBox, "Different Settings"},
        {panel->stepCountBox(), "Step Count", Role::comboBox, "16 Steps"},
        {panel->baseSettingBox(), "Base Setting", Role::comboBox, "[not applicable]"},
        {panel->durationBox(), "Duration (sec)", Role::comboBox, "[n/a]"},
        {panel->stepBox(0), "Step 1", Role::comboBox, shown(panel->stepBox(0))},
        {panel->stepBox(2), "Step 3", Role::comboBox, shown(panel->stepBox(2))},
        {panel->stepBox(15), "Step 16", Role::comboBox, shown(panel->stepBox(15))},
        {panel->midiChannelBox(), "Whammy MIDI Base Channel", Role::comboBox, "15"},
        {panel->outputTypeBox(), "Output Type", Role::comboBox, shown(panel->outputTypeBox())},
        {panel->loopPortamentoRateBox(), "Loop Portamento Rate", Role::comboBox,
         shown(panel->loopPortamentoRateBox())},
        {panel->stepPortamentoRateBox(), "Step Portamento Rate", Role::comboBox,
         shown(panel->stepPortamentoRateBox())},
        {panel->linkButton(), "User guide", Role::hyperlink, "-"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        juce::AccessibilityHandler* handler = c.control->getAccessibilityHandler();
        // Stops the test before the null pointer would be used below.
        ASSERT_NE(nullptr, handler);
        EXPECT_EQ(c.title, handler->getTitle().toStdString());
        EXPECT_EQ(c.role, handler->getRole());
        if (c.value == "-")
        {
            EXPECT_EQ(nullptr, handler->getValueInterface());
        }
        else
        {
            ASSERT_NE(nullptr, handler->getValueInterface());
            // Without this, an empty selector would match an equally empty expected text and prove
            // nothing.
            EXPECT_FALSE(c.value.empty());
            EXPECT_EQ(c.value, handler->getValueInterface()->getCurrentValueAsString().toStdString());
        }
        EXPECT_TRUE(handler->getActions().contains(juce::AccessibilityActionType::press))
            << "operable without a mouse";
    }

    // The value follows the selector.
    pick(panel->programTypeBox(), "Loop Portamento");
    EXPECT_EQ("Loop Portamento", panel->programTypeBox()->getAccessibilityHandler()
                                     ->getValueInterface()
                                     ->getCurrentValueAsString()
                                     .toStdString());
    // The new type brings the duration back into use, so its value changes from the placeholder to
    // a number although only the type was picked.
    EXPECT_EQ("0.50", panel->durationBox()->getAccessibilityHandler()
                          ->getValueInterface()
                          ->getCurrentValueAsString()
                          .toStdString());
    // Undoes addToDesktop() before the fixture takes the panel down.
    panel->removeFromDesktop();
}
