// Undo and redo from the keyboard, and the program selector's context menu: the keys and the
// menu's items run the core's operations, and the selectors follow. What undo, redo, copy, paste
// and reset do to the document is checked on the core (TorvexEditorUndoTest).

#include "PanelTestSupport.h"

#include <string>
#include <vector>

namespace
{

// The title of an unchanged document without a file; the tests append " *" for one with changes.
const std::string kTitle = "Torvex MIDI 5 - v2.0";

// A text character of 0 matches any in JUCE's key comparison, so only the key code and the
// modifiers count.
const juce::KeyPress kUndo('z', juce::ModifierKeys::ctrlModifier, 0);
const juce::KeyPress kRedoY('y', juce::ModifierKeys::ctrlModifier, 0);
// JUCE compares letter key codes without regard to case, so Shift, not the capital Z, sets this
// key apart from kUndo.
const juce::KeyPress kRedoShiftZ('Z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier,
                                 0);

// The menu's items as "id text", with " (disabled)" for those that cannot be chosen.
std::vector<std::string> menuRows(const juce::PopupMenu& menu)
{
    std::vector<std::string> out;
    // The iterator starts before the first item, so next() has to run before getItem(). It does
    // not descend into submenus.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        out.push_back(std::to_string(it.getItem().itemID) + " " + it.getItem().text.toStdString() +
                      (it.getItem().isEnabled ? "" : " (disabled)"));
    return out;
}

} // namespace

// Two edits in program 2 are undone one by one and then redone, the first redo by Ctrl+Y and the
// second by Ctrl+Shift+Z.
TEST_F(PanelTest, CtrlZUndoesAndCtrlYOrCtrlShiftZRedoesWithTheSelectorsFollowing)
{
    startPanel();
    pick(panel->programBox(), "Program 2");
    pick(panel->programTypeBox(), "Different Settings");
    pick(panel->stepBox(0), "Deep Detune - ON");
    // Leaving program 2 makes the first undo bring it back on screen. Selecting a program is no
    // undo step: two undos are enough to reach the template again.
    pick(panel->programBox(), "Program 5");
    const Bytes edited = composedDump(*panel);

    EXPECT_TRUE(panel->keyPressed(kUndo));
    EXPECT_EQ("Program 2", shown(panel->programBox())) << "shown in the program the edit was made in";
    EXPECT_EQ("Different Settings", shown(panel->programTypeBox()));
    // Only the step edit is gone. The type edit before it still stands, with the step value it
    // showed at first.
    EXPECT_EQ("Octave Up - ON", shown(panel->stepBox(0)));
    expectSelectorsShowTheCore(*panel);

    EXPECT_TRUE(panel->keyPressed(kUndo));
    EXPECT_EQ("Loop, No Portamento", shown(panel->programTypeBox()));
    EXPECT_EQ("Octave Up", shown(panel->baseSettingBox()));
    // The whole dump is compared, so bytes that no selector shows at the moment must be back as
    // well.
    EXPECT_EQ(defaultTemplate(), composedDump(*panel));
    EXPECT_EQ(kTitle, title());
    expectSelectorsShowTheCore(*panel);

    EXPECT_TRUE(panel->keyPressed(kRedoY));
    EXPECT_EQ("Different Settings", shown(panel->programTypeBox()));
    EXPECT_EQ(kTitle + " *", title());
    EXPECT_TRUE(panel->keyPressed(kRedoShiftZ));
    EXPECT_EQ("Deep Detune - ON", shown(panel->stepBox(0)));
    EXPECT_EQ(edited, composedDump(*panel));
    expectSelectorsShowTheCore(*panel);

    // Nothing left to redo: the key is still the editor's, and nothing changes.
    EXPECT_TRUE(panel->keyPressed(kRedoY));
    EXPECT_EQ(edited, composedDump(*panel));
}

TEST_F(PanelTest, TheProgramMenuListsTheCoresItemsAndRunsThem)
{
    startPanel();
    // Type, step count and base setting all differ from the template's, so the paste and the reset
    // below each show in the selectors.
    pick(panel->programBox(), "Program 6");
    pick(panel->programTypeBox(), "Step Portamento");
    pick(panel->stepCountBox(), "5 Steps");
    pick(panel->baseSettingBox(), "5th Up");
    // Nothing has been copied yet, so paste is disabled. Its text names the program on screen, and
    // the menu is created again after each change to see it follow.
    EXPECT_EQ((std::vector<std::string>{"1 Copy program", "2 Paste over program 6 (disabled)",
                                        "3 Reset program to the default template's"}),
              menuRows(panel->createProgramMenu()));

    // The item is run by its id, without opening a popup.
    panel->programMenuItemChosen(Vn::TorvexEditor::CopyProgramItem);
    pick(panel->programBox(), "Program 9");
    EXPECT_EQ((std::vector<std::string>{"1 Copy program", "2 Paste over program 9",
                                        "3 Reset program to the default template's"}),
              menuRows(panel->createProgramMenu()));

    panel->programMenuItemChosen(Vn::TorvexEditor::PasteProgramItem);
    EXPECT_EQ("Step Portamento", shown(panel->programTypeBox()));
    EXPECT_EQ("5th Up", shown(panel->baseSettingBox()));
    // Step boxes count from 0: five steps enable boxes 0 to 4, so box 5 is the first one disabled.
    EXPECT_FALSE(panel->stepBox(5)->isEnabled());
    expectSelectorsShowTheCore(*panel);

    panel->programMenuItemChosen(Vn::TorvexEditor::ResetProgramItem);
    EXPECT_EQ("Loop, No Portamento", shown(panel->programTypeBox()));
    EXPECT_EQ("Octave Up", shown(panel->baseSettingBox()));
    // The template's program has more than five steps, so the sixth box comes back with the reset.
    EXPECT_TRUE(panel->stepBox(5)->isEnabled());
    expectSelectorsShowTheCore(*panel);
}
