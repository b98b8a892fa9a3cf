// Editing one program at a time, without a window: what each selector lists and shows, which of
// them apply to the shown program, and how each choice changes the settings a save or a send
// writes.

#include "EditorCoreTestSupport.h"

#include <string>
#include <vector>

namespace
{

using namespace Vn;

// The selectors that show a value table, with their table.
struct TableSelector
{
    // Passed to items(), shownId() and shownValue() by the list test below.
    int selector;
    // Points at a shared table and owns nothing; count gives its length, as the array carries no
    // end mark that the tests look for.
    const TorvexTableEntry* table;
    int count;
};

// The sixteen step selectors are left out because they have no fixed table: their rows follow the
// program type and base setting of the shown program. The steps' lists are checked in tests of
// their own further down.
std::vector<TableSelector> tableSelectors()
{
    return {
        {SelProgram, TorvexProgramTable, TorvexProgramCount},
        {SelProgramType, TorvexProgramTypeTable, TorvexProgramTypeCount},
        {SelStepCount, TorvexStepCountTable, TorvexStepCountCount},
        {SelBaseSetting, TorvexBaseSettingTable, TorvexBaseSettingCount},
        {SelDuration, TorvexTempoTable, TorvexTempoCount},
        {SelMidiChannel, TorvexMIDIChannelTable, TorvexMIDIChannelCount},
        {SelOutputType, TorvexOutputTypeTable, TorvexOutputTypeCount},
        {SelLoopPortamentoRate, TorvexPortamentoRateLoopTable, TorvexPortamentoRateLoopCount},
        {SelStepPortamentoRate, TorvexPortamentoRateStepTable, TorvexPortamentoRateStepCount},
    };
}

using EditorCoreRulesTest = EditorCoreTest;

} // namespace

// Covers the state between makeEditor() and the first loaded document, when no program is current.
// Selectors for the device as a whole already work, those for one program show id 0 and are
// disabled, and nothing can be sent.
TEST_F(EditorCoreRulesTest, BeforeADumpOnlyTheProgramAndDeviceWideSelectorsApplyAndTheStepsListNothing)
{
    makeEditor();
    EXPECT_EQ(TorvexDumpModel::NoProgram, editor->currentProgram());
    for (int sel : {SelProgram, SelMidiChannel, SelOutputType, SelLoopPortamentoRate, SelStepPortamentoRate})
        EXPECT_TRUE(editor->isEnabled(sel)) << "selector " << sel;
    // The loop leans on the enum order: the program-dependent selectors must run without a gap
    // from SelProgramType to SelStep16, and the device-wide ones must lie outside that range. A
    // device-wide selector added inside it would fail here, since those are expected to be
    // enabled.
    for (int sel = SelProgramType; sel <= SelStep16; ++sel)
    {
        EXPECT_FALSE(editor->isEnabled(sel)) << "selector " << sel;
        EXPECT_EQ(0, editor->shownId(sel)) << "selector " << sel;
    }
    EXPECT_EQ(0, editor->items(SelStep1).count);
    // The placeholder is text only. The id of this selector is still 0, as the loop above has
    // checked, so the front end must take the wording from the shown text and not look for a row.
    EXPECT_EQ("[not applicable]", shown(SelBaseSetting));
    EXPECT_EQ("[n/a]", shown(SelDuration));
    EXPECT_EQ("", shown(SelProgram));
    EXPECT_FALSE(editor->canSend());
    EXPECT_EQ("Torvex MIDI 5 - v2.0", title());

    // Edits that need a program change nothing.
    editor->copyProgram();
    // Copying without a program must not leave an empty or stale copy behind, or pasting would be
    // offered later with nothing real to paste.
    EXPECT_FALSE(editor->hasCopiedProgram());
    editor->resetProgram();
    // Id 1 stands for value 0, which is a valid pedal value once a program is shown, so what makes
    // the choice void here is the missing program and not the id.
    editor->choose(SelStep1, 1);
    EXPECT_FALSE(dirty());
    EXPECT_FALSE(editor->canUndo());
    for (const TorvexEditor::MenuItem& item : editor->programMenu())
        EXPECT_FALSE(item.enabled) << str(item.text);
}

// Checks the contract between table rows and front-end ids: an id is the row's value plus one,
// which leaves 0 free for "nothing shown" even though 0 is a real value. Program 1, for example,
// has id 2.
TEST_F(EditorCoreRulesTest, EverySelectorWithATableListsItsRowsWithIdsOneAboveTheirValues)
{
    startEditor();
    for (const TableSelector& t : tableSelectors())
    {
        SCOPED_TRACE(t.selector);
        const TorvexEditor::Items items = editor->items(t.selector);
        // Has to stop the test when it fails, because the loop below reads rows up to t.count and
        // would run past the end of a shorter list.
        ASSERT_EQ(t.count, items.count);
        for (int i = 0; i < t.count; ++i)
            EXPECT_EQ(t.table[i].value, items.rows[i].value);
        // The id a selector shows is its value + 1; 0 is nothing.
        EXPECT_EQ(editor->shownValue(t.selector) + 1, editor->shownId(t.selector));
    }
    // Ids no row has, and selectors that do not exist, are ignored.
    editor->choose(SelProgram, 0);
    // Id 21 would be program 20, one past the last program, 19, whose id is 20.
    editor->choose(SelProgram, 21);
    editor->choose(SelMidiChannel, 200);
    // SelCount lies one past the last selector and SelNone is no selector at all. Both must be
    // turned away before they are used to look anything up, and shownId() below must answer 0 for
    // SelCount in the same way.
    editor->choose(SelCount, 1);
    editor->choose(SelNone, 1);
    EXPECT_EQ(1, editor->currentProgram());
    EXPECT_EQ(defaultTemplate(), composed());
    EXPECT_FALSE(dirty());
    EXPECT_EQ(0, editor->shownId(SelCount));
}

// Pins the starting point that the other tests build on: their expected texts and bytes are
// differences from this template, so a change to it shows up here first.
TEST_F(EditorCoreRulesTest, TheDefaultTemplateShowsProgramOneReadyToEdit)
{
    startEditor();
    EXPECT_TRUE(ui.asked.empty());
    const struct
    {
        int selector;
        const char* text;
    } cases[] = {
        {SelProgram, "Program 1"},
        {SelProgramType, "Loop, No Portamento"},
        {SelStepCount, "16 Steps"},
        {SelBaseSetting, "Octave Up"},
        {SelDuration, "0.50"},
        {SelLoopPortamentoRate, "fast Loop Portamento"},
        {SelStepPortamentoRate, "fast Step Portamento"},
        {SelOutputType, "Whammy Only"},
        {SelMidiChannel, "15"},
    };
    // All nine are enabled at once because the template's type, "Loop, No Portamento", uses both a
    // base setting and a duration.
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.text, shown(c.selector)) << "selector " << c.selector;
        EXPECT_TRUE(editor->isEnabled(c.selector)) << "selector " << c.selector;
    }
    EXPECT_EQ(repeated("Unison"), stepsShown(*this));
    EXPECT_EQ(tableTexts(TorvexStepsOctaveUpTable, TorvexStepsOctaveUpCount), itemTexts(SelStep16));
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(editor->isEnabled(SelStep1 + i));
    // No file name and no asterisk: the template belongs to no file and counts as unchanged.
    EXPECT_EQ("Torvex MIDI 5 - v2.0", title());
    EXPECT_FALSE(dirty());
    EXPECT_EQ(defaultTemplate(), composed());
}

// "Different Settings" is visited twice, at the start and in the middle, so the types after it
// also prove that the base setting and the duration come back after having been shown as not
// applicable.
TEST_F(EditorCoreRulesTest, TheProgramTypeDecidesWhichSelectorsApply)
{
    startEditor();
    const struct
    {
        const char* type;
        int value;
        bool baseSetting; // applies, else "[not applicable]"
        bool duration;    // applies, else "[n/a]"
    } cases[] = {
        {"Different Settings", 5, false, false}, {"Loop Portamento", 2, true, true},
        {"Step Portamento", 3, true, false},     {"Different Settings", 5, false, false},
        {"Step, No Portamento", 1, true, false}, {"Loop, No Portamento", 0, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        pick(SelProgramType, c.type);
        EXPECT_EQ(c.type, shown(SelProgramType));
        EXPECT_EQ(c.baseSetting, editor->isEnabled(SelBaseSetting));
        EXPECT_EQ(c.baseSetting ? "Octave Up" : "[not applicable]", shown(SelBaseSetting));
        if (!c.baseSetting)
        {
            EXPECT_EQ(0, editor->shownId(SelBaseSetting)) << "nothing is shown";
        }
        EXPECT_EQ(c.duration, editor->isEnabled(SelDuration));
        EXPECT_EQ(c.duration ? "0.50" : "[n/a]", shown(SelDuration));
        // The type picks the kind of list for the steps: pedal values of the base setting, or the
        // on/off effects when each step has a setting of its own.
        EXPECT_EQ(c.baseSetting ? TorvexStepsOctaveUpCount : TorvexStepsDifferentSettingCount,
                  editor->items(SelStep1).count);
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(editor->isEnabled(SelStep1 + i));
        // Offsets within a program's block, as used throughout these tests: 1 is the type, 2 + 2 *
        // i the pedal value and 3 + 2 * i the setting of step i (counted from 0), 34 the step
        // count and 35 the duration. Step 16 thus takes bytes 32 and 33.
        EXPECT_EQ(c.value, composed()[blockStart(1) + 1]);
        // 37 is the stored form of "0.50". It must survive types that show "[n/a]", or going back
        // to a loop type would lose the user's duration.
        EXPECT_EQ(37, composed()[blockStart(1) + 35]) << "the duration stays for every type";
    }
}

TEST_F(EditorCoreRulesTest, DifferentSettingsListsTheOnAndOffRowsForEveryStep)
{
    startEditor();
    pick(SelProgramType, "Different Settings");
    const std::vector<std::string> rows = tableTexts(TorvexStepsDifferentSettingTable, TorvexStepsDifferentSettingCount);
    // Stops the test on a shorter table, since row 41, the last of the 42, is read directly in the
    // loop.
    ASSERT_EQ(42u, rows.size());
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(rows, itemTexts(SelStep1 + i));
        // Compares the value as well, because equal texts alone would not show that the last row
        // stores the right byte.
        EXPECT_EQ(TorvexStepsDifferentSettingTable[41].value, editor->items(SelStep1 + i).rows[41].value);
    }
    // Loaded from pedal steps, every step starts as the base setting switched on.
    EXPECT_EQ(repeated("Octave Up - ON"), stepsShown(*this));
}

// The step count only limits which selectors can be used. Step 10 (index 9) is given a value that
// differs from the template and is then hidden while n is 2 to 9 and enabled again from 10 on,
// with its byte checked each time.
TEST_F(EditorCoreRulesTest, TheStepCountEnablesThatManyStepSelectorsAndKeepsTheOthersValues)
{
    startEditor();
    pick(SelStep1 + 9, "Octave || +12 half steps");
    for (int n = 2; n <= 16; ++n)
    {
        SCOPED_TRACE(std::to_string(n) + " steps");
        pick(SelStepCount, std::to_string(n) + " Steps");
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(i < n, editor->isEnabled(SelStep1 + i)) << "step " << i + 1;
        const Bytes dump = composed();
        EXPECT_EQ(n, dump[blockStart(1) + 34]);
        // Byte 20 of the block. 127 is what "Octave || +12 half steps" stores under "Octave Up";
        // clearing hidden steps would turn it into 0.
        EXPECT_EQ(127, dump[blockStart(1) + 2 + 2 * 9]) << "step 10 keeps its value while hidden";
    }
}

TEST_F(EditorCoreRulesTest, OnlyChoicesThatEditMarkTheSettingsChanged)
{
    startEditor();
    // The tests only look for a rise in this counter, not an exact number, so an action may notify
    // the front end more than once.
    const int redraws = ui.changes;
    pick(SelProgram, "Program 2");
    EXPECT_EQ("Program 2", shown(SelProgram));
    EXPECT_GT(ui.changes, redraws) << "the front end redraws the other program";
    EXPECT_FALSE(dirty());
    EXPECT_EQ("Torvex MIDI 5 - v2.0", title());

    // The order matters, as the edits pile up on program 2. The step comes first because its row
    // belongs to the "Octave Up" list, which "4th Up" then replaces. The duration comes before the
    // program type because "Step Portamento" has no duration to choose.
    const struct
    {
        const char* what;
        int selector;
        const char* text;
    } edits[] = {
        {"step", SelStep1, "5th || +7 half steps"},
        {"step count", SelStepCount, "8 Steps"},
        {"duration", SelDuration, "1.03"},
        {"base setting", SelBaseSetting, "4th Up"},
        {"program type", SelProgramType, "Step Portamento"},
        {"loop portamento rate", SelLoopPortamentoRate, "slow Loop Portamento"},
        {"step portamento rate", SelStepPortamentoRate, "medium Step Portamento"},
        {"output type", SelOutputType, "Whammy & Clock"},
        {"MIDI channel", SelMidiChannel, "3"},
    };
    for (const auto& e : edits)
    {
        SCOPED_TRACE(e.what);
        // Saved: the document is clean again.
        editor->saveTo(Vn::KString(path("edits.syx").c_str()));
        ASSERT_EQ("Torvex MIDI 5 - v2.0 - edits.syx", title());
        // Taken after the save, so that a redraw caused by saving cannot pass for the one the edit
        // has to cause.
        const int before = ui.changes;
        pick(e.selector, e.text);
        EXPECT_EQ(e.text, shown(e.selector));
        EXPECT_TRUE(dirty());
        EXPECT_EQ("Torvex MIDI 5 - v2.0 - edits.syx *", title());
        EXPECT_GT(ui.changes, before);

        // Choosing what is shown already is no choice.
        editor->getModel().unchange();
        // The mark was taken off by hand just above while the edited data stayed. If choosing the
        // same row again counted as an edit, it would show up either as a new mark or as another
        // undo step.
        const int steps = editor->getHistory().undoCount();
        pick(e.selector, e.text);
        EXPECT_FALSE(dirty());
        EXPECT_EQ(steps, editor->getHistory().undoCount());
        // Puts the mark back, since the document still differs from the saved file. After the last
        // round the check below the loop depends on it.
        editor->getModel().change();
    }
    pick(SelProgram, "Program 3");
    EXPECT_TRUE(dirty()) << "choosing a program does not undo the mark either";
}

// A program outside 1 to 19 is ignored, not moved to the nearest end: asking for -3 while 5 is
// shown leaves 5, where clamping would give 1. The previous and next actions can therefore ask for
// one below or above without checking the ends themselves.
TEST_F(EditorCoreRulesTest, SelectProgramShowsTheNeighbourWithinOneToNineteenAndEditsNothing)
{
    startEditor();
    pick(SelProgram, "Program 2");
    pick(SelProgramType, "Different Settings");
    pick(SelProgram, "Program 1");
    ASSERT_TRUE(dirty());

    const struct
    {
        int from;
        int asked;
        int shows;
    } cases[] = {{1, 0, 1}, {1, 2, 2}, {19, 20, 19}, {19, 18, 18}, {5, -3, 5}, {7, 7, 7}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.asked));
        editor->selectProgram(c.from);
        editor->selectProgram(c.asked);
        EXPECT_EQ(c.shows, editor->currentProgram());
        EXPECT_EQ("Program " + std::to_string(c.shows), shown(SelProgram));
    }
    // Program 2 was given another type at the start, so it shows that the selectors really follow
    // the program, while program 18 still has the template's type.
    editor->selectProgram(2);
    EXPECT_EQ("Different Settings", shown(SelProgramType));
    EXPECT_EQ("[not applicable]", shown(SelBaseSetting));
    editor->selectProgram(18);
    EXPECT_EQ("Loop, No Portamento", shown(SelProgramType));
    // The single step is the type change made to program 2 during the setup; all the program
    // switches since then have added none.
    EXPECT_EQ(1, editor->getHistory().undoCount()) << "showing programs edits nothing";
}

// Pedal values mean different intervals under different base settings, so a new base setting puts
// all sixteen steps back to pedal value 0 and writes its own setting byte into each of them. Two
// steps are moved off 0 first so that the reset can be seen.
TEST_F(EditorCoreRulesTest, AnotherBaseSettingResetsThePedalStepsAndRefillsTheLists)
{
    startEditor();
    pick(SelStep1, "2nd || +2 half steps");
    pick(SelStep1 + 5, "Octave || +12 half steps");

    pick(SelBaseSetting, "2nd Up/3rd Up Harmony");
    EXPECT_EQ(tableTexts(TorvexSteps23HarmonyTable, TorvexSteps23HarmonyCount), itemTexts(SelStep1));
    // The same pedal value 0 reads "Unison" under "5th Up" below: the text comes from the list of
    // the base setting and not from the number alone.
    EXPECT_EQ(repeated("2nd || +2 half steps"), stepsShown(*this)) << "value 0, the list's first row";
    Bytes dump = composed();
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(0, dump[blockStart(1) + 2 + 2 * i]) << "pedal of step " << i + 1;
        EXPECT_EQ(54, dump[blockStart(1) + 3 + 2 * i]) << "setting of step " << i + 1;
    }

    pick(SelBaseSetting, "5th Up");
    EXPECT_EQ(tableTexts(TorvexSteps5UpTable, TorvexSteps5UpCount), itemTexts(SelStep16));
    EXPECT_EQ(repeated("Unison"), stepsShown(*this));
    pick(SelStep1 + 2, "5th || +7 half steps");
    dump = composed();
    EXPECT_EQ(127, dump[blockStart(1) + 2 + 2 * 2]);
    // 44 is the setting byte of "5th Up", replacing the harmony's 54.
    EXPECT_EQ(44, dump[blockStart(1) + 3]);
    EXPECT_EQ(defaultTemplate()[blockStart(2) + 3], dump[blockStart(2) + 3]) << "other programs keep theirs";
}

// Programs 1 and 2 share kind and base setting, program 3 has another base setting, program 4
// is "Different Settings"; some stored pedal values are missing from their lists.
TEST_F(EditorCoreRulesTest, SwitchingProgramsReselectsOrRefillsTheStepLists)
{
    Bytes dump = defaultTemplate();
    dump[blockStart(1) + 2 + 2 * 1] = 11; // step 2: "Flat 2nd" with "Octave Up", missing with "5th Up"
    dump[blockStart(1) + 2 + 2 * 2] = 127;
    dump[blockStart(2) + 2] = 1; // step 1: in no list
    dump[blockStart(2) + 2 + 2 * 3] = 64;
    // A base setting has no byte of its own in a block; it is repeated in the setting half of all
    // sixteen steps, so the test writes it to each of them.
    for (int i = 0; i < 16; ++i)
        dump[blockStart(3) + 3 + 2 * i] = 44; // "5th Up"
    dump[blockStart(3) + 2] = 35;
    dump[blockStart(3) + 2 + 2 * 1] = 5;
    dump[blockStart(3) + 2 + 2 * 2] = 5;
    dump[blockStart(4) + 1] = 5;
    for (int i = 0; i < 16; ++i)
        dump[blockStart(4) + 3 + 2 * i] = 74; // "Shallow Detune - OFF"
    startEditor();
    // Loading from memory leaves the document unchanged in the sense of dirty(), which the end of
    // this test relies on.
    editor->loadFromMem(dump.data(), static_cast<int>(dump.size()));
    ASSERT_EQ("Program 1", shown(SelProgram));
    EXPECT_EQ("Flat 2nd || +1 half step", shown(SelStep1 + 1));

    // Same kind and base setting: only re-selected; a value missing from the list shows nothing.
    pick(SelProgram, "Program 2");
    EXPECT_EQ(0, editor->shownId(SelStep1));
    EXPECT_EQ("", shown(SelStep1));
    EXPECT_EQ("Unison", shown(SelStep1 + 1));
    EXPECT_EQ("Flat 5th || +6 half steps", shown(SelStep1 + 3));

    // Another base setting: refilled; a missing value shows nothing there too, whatever the step
    // showed before.
    pick(SelProgram, "Program 1");
    // Coming from program 1 is what gives the checks below their force: its steps 2 and 3 show 11
    // and 127 just before. The new list does hold 127, so a selection left over from program 1
    // would show a row for step 3 instead of nothing.
    pick(SelProgram, "Program 3");
    EXPECT_EQ("5th Up", shown(SelBaseSetting));
    EXPECT_EQ(tableTexts(TorvexSteps5UpTable, TorvexSteps5UpCount), itemTexts(SelStep1));
    EXPECT_EQ("2nd || +2 half steps", shown(SelStep1));
    EXPECT_EQ(0, editor->shownId(SelStep1 + 1)) << "stored 5, shown before 11: neither is in the new list";
    EXPECT_EQ(0, editor->shownId(SelStep1 + 2)) << "stored 5, shown before 127, which the new list has";

    // Another kind: the on/off list.
    pick(SelProgram, "Program 4");
    EXPECT_EQ("[not applicable]", shown(SelBaseSetting));
    EXPECT_EQ(repeated("Shallow Detune - OFF"), stepsShown(*this));

    EXPECT_FALSE(dirty());
    const Bytes now = composed();
    EXPECT_EQ(1, now[blockStart(2) + 2]) << "shown as nothing, stored as loaded";
    EXPECT_EQ(5, now[blockStart(3) + 2 + 2 * 1]) << "shown as nothing, stored as loaded";
    EXPECT_EQ(5, now[blockStart(3) + 2 + 2 * 2]);
    // Compares the whole dump, so showing the programs may not tidy up any stored byte, including
    // those that no row matches.
    EXPECT_EQ(dump, now);
}

// A stored step value its list does not hold shows nothing, at the first showing and after
// another program's list was shown, so the row the user then picks is a change: stored, marked
// and undone like any other.
TEST_F(EditorCoreRulesTest, AStepValueTheListDoesNotHoldShowsNothingAndAnyPickedRowIsStored)
{
    Bytes dump = defaultTemplate();
    // Index of the pedal half of step 1 of program 1, used both to plant the value and to read it
    // back from the composed dump.
    const int step1 = blockStart(1) + 2;
    dump[step1] = 3; // in no row of "Octave Up"
    for (int i = 0; i < 16; ++i)
        dump[blockStart(2) + 3 + 2 * i] = 49; // "Octave Down"
    dump[blockStart(2) + 2] = 11; // "Maj.7th, Octave Down || -1 half step"; 11 is "Flat 2nd" of "Octave Up"
    startEditor();
    editor->loadFromMem(dump.data(), static_cast<int>(dump.size()));
    ASSERT_EQ("Octave Up", shown(SelBaseSetting));
    EXPECT_EQ(0, editor->shownId(SelStep1)) << "nothing at the first showing";
    pick(SelProgram, "Program 2");
    ASSERT_EQ("Maj.7th, Octave Down || -1 half step", shown(SelStep1));
    pick(SelProgram, "Program 1");
    EXPECT_EQ(0, editor->shownId(SelStep1)) << "nothing, not the row of program 2's value";
    EXPECT_EQ("", shown(SelStep1));
    EXPECT_EQ(dump, composed());

    // "Flat 2nd" stores 11 and "Unison" stores 0. "Unison" is the telling case: if an unmatched
    // value were quietly treated as 0, picking that row would look like no choice and the stored 3
    // would stay.
    for (const char* row : {"Flat 2nd || +1 half step", "Unison"})
    {
        SCOPED_TRACE(row);
        pick(SelStep1, row);
        EXPECT_EQ(row, shown(SelStep1));
        EXPECT_EQ(row == std::string("Unison") ? 0 : 11, composed()[step1]) << "stored and sent";
        EXPECT_TRUE(dirty());
        EXPECT_EQ(" *", title().substr(title().size() - 2));
        ASSERT_TRUE(editor->canUndo());
        editor->undo();
        // Undo has to bring back the raw byte. A history that remembered the shown row could not
        // do it, as 3 has no row.
        EXPECT_EQ(3, composed()[step1]) << "undone to the stored value";
        EXPECT_EQ(0, editor->shownId(SelStep1));
        // The mark goes away because the data equals what was loaded, which also gives the second
        // round the same starting point.
        EXPECT_FALSE(dirty());
    }
}

// Values no table row has (a foreign dump): the selectors show nothing (a base setting no row
// holds lists no steps either), the dump keeps the bytes until the user picks a row.
TEST_F(EditorCoreRulesTest, ValuesNoRowHasShowNothingAndStayInTheDump)
{
    Bytes dump = defaultTemplate();
    dump[blockStart(1) + 1] = 9;  // no such type
    dump[blockStart(1) + 34] = 40; // no such step count
    for (int i = 0; i < 16; ++i)
        dump[blockStart(1) + 3 + 2 * i] = 99; // no such base setting
    dump[685] = 200;
    dump[688] = 99;
    startEditor();
    editor->loadFromMem(dump.data(), static_cast<int>(dump.size()));

    EXPECT_EQ("", shown(SelProgramType));
    EXPECT_EQ("", shown(SelStepCount));
    EXPECT_EQ("", shown(SelLoopPortamentoRate));
    EXPECT_EQ("", shown(SelMidiChannel));
    EXPECT_EQ(0, editor->shownId(SelBaseSetting)) << "not its first row";
    EXPECT_TRUE(itemTexts(SelStep1).empty()) << "no table gives the steps of base setting 99 a meaning";
    // Only the known types without a duration switch this selector off, so type 9 still shows the
    // stored 37.
    EXPECT_EQ("0.50", shown(SelDuration)) << "an unknown type has a duration";
    EXPECT_TRUE(editor->isEnabled(SelDuration));
    EXPECT_TRUE(editor->isEnabled(SelBaseSetting));
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE(editor->isEnabled(SelStep1 + i)) << "no step count shown";
    EXPECT_EQ(dump, composed());

    // A step count chosen: the steps still have no rows, and cannot be used.
    pick(SelStepCount, "16 Steps");
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE(editor->isEnabled(SelStep1 + i)) << "step " << i + 1;
    // Any base setting picked, its first row included, is stored, resets the steps and lists them.
    editor->undo();
    // The step count picked above has just been undone, so the block holds 40 again and the single
    // undo below is enough to reach the loaded dump.
    pick(SelBaseSetting, "2 Octaves Up");
    EXPECT_EQ("2 Octaves Up", shown(SelBaseSetting));
    EXPECT_EQ(42, composed()[blockStart(1) + 3]);
    EXPECT_EQ(tableTexts(TorvexSteps2OctavesUpTable, TorvexSteps2OctavesUpCount), itemTexts(SelStep1));
    EXPECT_TRUE(dirty());
    editor->undo();
    EXPECT_EQ(dump, composed());
    EXPECT_EQ(0, editor->shownId(SelBaseSetting));
    EXPECT_FALSE(dirty());

    // A device-wide choice writes only the selectors that show a value.
    pick(SelOutputType, "Whammy & Clock");
    // Bytes 685 to 688 hold the loop rate, step rate, output type and MIDI channel. Changing one
    // must not write the others from their empty selectors, or 200 and 99 would be replaced by
    // values nobody chose.
    Bytes after = composed();
    EXPECT_EQ(200, after[685]);
    EXPECT_EQ(99, after[688]);
    EXPECT_EQ(5, after[687]);
}

// A step has two halves, pedal value and effect, and each kind of program composes them
// differently. The editor must remember the half the current type does not write, because the
// composed dump alone cannot give it back.
TEST_F(EditorCoreRulesTest, SwitchingTheTypeBackAndForthKeepsBothHalvesOfTheSteps)
{
    startEditor();
    pick(SelStep1, "2nd || +2 half steps");
    pick(SelProgramType, "Different Settings");
    pick(SelStep1, "Deep Detune - ON");
    Bytes dump = composed();
    // The 21 picked before is composed as 0 here and returns after the next type change, so the
    // zero exists in the dump but not in what the editor remembers.
    EXPECT_EQ(0, dump[blockStart(1) + 2]) << "no pedal values in a Different Settings program";
    EXPECT_EQ(52, dump[blockStart(1) + 3]);

    pick(SelProgramType, "Loop Portamento");
    EXPECT_EQ("Octave Up", shown(SelBaseSetting));
    EXPECT_EQ("2nd || +2 half steps", shown(SelStep1));
    dump = composed();
    EXPECT_EQ(21, dump[blockStart(1) + 2]);
    // In a pedal program the setting half is filled with the base setting, 43 for "Octave Up". The
    // effect 52 is left out of the dump but not forgotten, as the last check shows.
    EXPECT_EQ(43, dump[blockStart(1) + 3]) << "the base setting, not the step's effect";

    pick(SelProgramType, "Different Settings");
    EXPECT_EQ("Deep Detune - ON", shown(SelStep1));
}

// Edits two programs and the device-wide settings, then compares the whole dump with the template
// patched by hand. Any byte outside the patched ones that moved would fail the comparison too.
TEST_F(EditorCoreRulesTest, TheComposedDumpHoldsEveryChoiceOfTheUser)
{
    startEditor();
    pick(SelProgram, "Program 7");
    pick(SelProgramType, "Loop Portamento");
    pick(SelDuration, "1.03");
    // Picked before the steps, because a new base setting resets them; in the other order the two
    // pedal values would be lost.
    pick(SelBaseSetting, "4th Up");
    pick(SelStep1 + 1, "2nd || +2 half steps");
    pick(SelStep1 + 4, "4th || +5 half steps");
    pick(SelStepCount, "5 Steps");
    pick(SelProgramType, "Step Portamento");

    pick(SelProgram, "Program 19");
    pick(SelProgramType, "Different Settings");
    pick(SelStep1, "Deep Detune - OFF");
    pick(SelStep16, "2nd Up/3rd Up Harmony - ON");

    pick(SelLoopPortamentoRate, "slow Loop Portamento");
    pick(SelStepPortamentoRate, "medium Step Portamento");
    pick(SelOutputType, "Whammy & Clock");
    pick(SelMidiChannel, "3");

    Bytes expected = defaultTemplate();
    const int p7 = blockStart(7);
    // "Step Portamento" was picked last and wins over "Loop Portamento", which was needed earlier
    // so that a duration could be chosen. That duration, 57, stays stored although the final type
    // does not show it.
    expected[p7 + 1] = 3;
    expected[p7 + 35] = 57; // "1.03"
    expected[p7 + 34] = 5;
    for (int i = 0; i < 16; ++i)
        expected[p7 + 3 + 2 * i] = 45;
    // Under "4th Up", 50 is "2nd || +2 half steps" and 127 is "4th || +5 half steps". The second
    // belongs to step 5, the last one still enabled with a count of 5.
    expected[p7 + 2 + 2 * 1] = 50;
    expected[p7 + 2 + 2 * 4] = 127;
    const int p19 = blockStart(19);
    expected[p19 + 1] = 5;
    expected[p19 + 3] = 73;
    // The setting half of step 16, byte 33 of the block. Steps 2 to 15 keep the template's setting
    // bytes, since in this type each step is chosen on its own.
    expected[p19 + 3 + 2 * 15] = 54;
    expected[685] = 45;
    expected[686] = 50;
    expected[687] = 5;
    // MIDI channels are stored one below the number shown, so channel 3 is 2.
    expected[688] = 2;
    EXPECT_EQ(expected, composed());

    // Shown again as chosen.
    pick(SelProgram, "Program 7");
    EXPECT_EQ("Step Portamento", shown(SelProgramType));
    EXPECT_EQ("4th Up", shown(SelBaseSetting));
    EXPECT_EQ("5 Steps", shown(SelStepCount));
    EXPECT_EQ("[n/a]", shown(SelDuration));
    EXPECT_EQ("2nd || +2 half steps", shown(SelStep1 + 1));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(i < 5, editor->isEnabled(SelStep1 + i)) << "step " << i + 1;
}
