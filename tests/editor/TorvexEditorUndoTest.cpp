// Undo and redo in the editor core: every change of the document's data can be taken back and
// made again; the settings, what the selectors show (values, enabled states, step lists), the
// dirty flag and the title all return to what they were, in the program the edit was made in.
// Copy, paste and reset of whole programs are edits like any other. A load starts a new history.

#include "EditorCoreTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using namespace Vn;

const std::string kTitle = "Torvex MIDI 5 - v2.0";
const std::string kChanged = kTitle + " *";
const std::string kSaved = kTitle + " - saved.syx";
const std::string kSavedChanged = kSaved + " *";

struct Op
{
    enum Kind
    {
        Show,   // the user picks program `item` (no edit)
        Pick,   // the user picks row `item` of `selector` (an edit)
        Copy,   // "Copy program"
        Paste,  // "Paste over program N" (an edit)
        Reset,  // "Reset program to the default template's" (an edit)
        Save,   // saved to saved.syx
        Undo,
        Redo,
        NoRedo, // redo with nothing to redo: nothing changes
    };
    Kind kind = Show;
    int selector = SelNone;
    int item = 0;
    // Undo and Redo: the program shown afterwards, the dirty flag and the title.
    int shows = 0;
    bool dirty = false;
    std::string title;
};

Op make(Op::Kind kind, int selector = SelNone, int item = 0, int shows = 0, bool dirty = false,
        const std::string& title = {})
{
    Op o;
    o.kind = kind;
    o.selector = selector;
    o.item = item;
    o.shows = shows;
    o.dirty = dirty;
    o.title = title;
    return o;
}
Op show(int program)
{
    return make(Op::Show, SelProgram, program);
}
Op pickRow(int selector, int row)
{
    return make(Op::Pick, selector, row);
}
Op op(Op::Kind kind)
{
    return make(kind);
}
Op undo(int shows, bool dirty, const std::string& title)
{
    return make(Op::Undo, SelNone, 0, shows, dirty, title);
}
Op redo(int shows, bool dirty, const std::string& title)
{
    return make(Op::Redo, SelNone, 0, shows, dirty, title);
}

struct Case
{
    const char* name;
    std::vector<Op> ops;
};

// Rows: program types "Loop Portamento", "Loop, No Portamento", "Step Portamento",
// "Step, No Portamento", "Different Settings"; base settings "2 Octaves Up", "Octave Up", ...;
// step counts "2 Steps" .. "16 Steps". The default template has every program "Loop, No
// Portamento", "Octave Up", 16 steps.
const std::vector<Case> kCases = {
    {"two edits of one program, undone to the loaded state and redone",
     {pickRow(SelStep1, 3), pickRow(SelStepCount, 3), undo(1, true, kChanged), undo(1, false, kTitle),
      redo(1, true, kChanged), redo(1, true, kChanged), undo(1, true, kChanged), undo(1, false, kTitle)}},
    {"program types whose step lists differ, undone in the programs they were made in",
     {show(2), pickRow(SelProgramType, 4), pickRow(SelStep1, 5), show(3), pickRow(SelBaseSetting, 0),
      pickRow(SelStep1 + 1, 2), pickRow(SelProgramType, 2), show(5), undo(3, true, kChanged),
      undo(3, true, kChanged), undo(3, true, kChanged), undo(2, true, kChanged), redo(2, true, kChanged),
      undo(2, true, kChanged), undo(2, false, kTitle), redo(2, true, kChanged), redo(2, true, kChanged),
      redo(3, true, kChanged)}},
    {"paste and reset of whole programs",
     {show(6), pickRow(SelProgramType, 4), pickRow(SelStep1, 7), op(Op::Copy), show(4), op(Op::Paste),
      pickRow(SelProgramType, 2), op(Op::Reset), undo(4, true, kChanged), undo(4, true, kChanged),
      undo(4, true, kChanged), redo(4, true, kChanged), redo(4, true, kChanged), redo(4, true, kChanged),
      undo(4, true, kChanged), undo(4, true, kChanged), undo(4, true, kChanged), undo(6, true, kChanged),
      undo(6, false, kTitle)}},
    {"device-wide settings across a save",
     {pickRow(SelMidiChannel, 2), op(Op::Save), pickRow(SelOutputType, 1), pickRow(SelDuration, 5),
      undo(1, true, kSavedChanged), undo(1, false, kSaved), undo(1, true, kSavedChanged), redo(1, false, kSaved),
      redo(1, true, kSavedChanged)}},
    {"a new edit drops what was undone",
     {pickRow(SelStep1, 2), undo(1, false, kTitle), pickRow(SelStep1 + 1, 4), op(Op::NoRedo),
      undo(1, false, kTitle)}},
};

class EditorCoreUndoTest : public EditorCoreTest
{
protected:
    // Everything the selectors show: per selector its text, enabled state and number of rows.
    std::vector<std::string> view() const
    {
        std::vector<std::string> out;
        for (int sel = 0; sel < SelCount; ++sel)
            out.push_back(shown(sel) + (editor->isEnabled(sel) ? " | on | " : " | off | ") +
                          std::to_string(editor->items(sel).count));
        return out;
    }

    // What the user sees and what a save writes.
    struct Seen
    {
        Bytes dump;
        std::vector<int> baseSettings;
        std::vector<std::string> selectors;
    };

    Seen seen() const
    {
        Seen s{composed(), {}, view()};
        for (int p = 1; p <= TorvexDumpModel::ProgramCount; ++p)
            s.baseSettings.push_back(editor->getModel().getBaseSetting(p));
        return s;
    }

    void expectSeen(const Seen& want, const std::string& where) const
    {
        const Seen now = seen();
        EXPECT_EQ(want.dump, now.dump) << where;
        EXPECT_EQ(want.baseSettings, now.baseSettings) << where;
        EXPECT_EQ(want.selectors, now.selectors) << where;
    }

    void pickRowOf(int selector, int row)
    {
        const TorvexEditor::Items items = editor->items(selector);
        ASSERT_LT(row, items.count);
        ASSERT_NE(items.rows[row].value, editor->shownValue(selector)) << "the table's pick changes nothing";
        editor->choose(selector, items.rows[row].value + 1);
    }
};

} // namespace

// Each edit is remembered with what was seen before and after it; an undo must bring back exactly
// the former, a redo the latter, in the program the edit was made in.
TEST_F(EditorCoreUndoTest, UndoAndRedoRestoreTheSettingsTheSelectorsTheDirtyFlagAndTheTitle)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        startEditor();
        struct Edit
        {
            Seen before;
            Seen after;
        };
        std::vector<Edit> done;
        std::vector<Edit> undone;
        for (size_t i = 0; i < c.ops.size(); ++i)
        {
            const Op& o = c.ops[i];
            const std::string where = std::string(c.name) + ", step " + std::to_string(i + 1);
            const int stepsBefore = editor->getHistory().undoCount();
            Edit e{seen(), {}};
            switch (o.kind)
            {
            case Op::Show:
                editor->selectProgram(o.item);
                ASSERT_EQ(o.item, editor->currentProgram()) << where;
                EXPECT_EQ(stepsBefore, editor->getHistory().undoCount()) << where;
                continue;
            case Op::Copy:
                editor->programMenuItemChosen(TorvexEditor::CopyProgramItem);
                ASSERT_TRUE(editor->hasCopiedProgram());
                continue;
            case Op::Save:
                ui.choose(path("saved.syx"));
                editor->save();
                ASSERT_EQ(kSaved, title()) << where;
                continue;
            case Op::Pick:
                pickRowOf(o.selector, o.item);
                break;
            case Op::Paste:
                editor->programMenuItemChosen(TorvexEditor::PasteProgramItem);
                break;
            case Op::Reset:
                editor->programMenuItemChosen(TorvexEditor::ResetProgramItem);
                break;
            case Op::Undo:
            case Op::Redo:
            {
                std::vector<Edit>& from = o.kind == Op::Undo ? done : undone;
                std::vector<Edit>& to = o.kind == Op::Undo ? undone : done;
                ASSERT_FALSE(from.empty()) << where;
                const int redraws = ui.changes;
                if (o.kind == Op::Undo)
                {
                    EXPECT_TRUE(editor->canUndo()) << where;
                    editor->undo();
                    expectSeen(from.back().before, where);
                }
                else
                {
                    EXPECT_TRUE(editor->canRedo()) << where;
                    editor->redo();
                    expectSeen(from.back().after, where);
                }
                to.push_back(from.back());
                from.pop_back();
                EXPECT_GT(ui.changes, redraws) << where;
                EXPECT_EQ(o.shows, editor->currentProgram()) << where;
                EXPECT_EQ(o.dirty, dirty()) << where;
                EXPECT_EQ(o.title, title()) << where;
                continue;
            }
            case Op::NoRedo:
                EXPECT_FALSE(editor->canRedo()) << where;
                editor->redo();
                expectSeen(e.before, where);
                continue;
            }
            // An edit: one more step, nothing left to redo.
            e.after = seen();
            EXPECT_NE(e.before.dump, e.after.dump) << where;
            EXPECT_EQ(stepsBefore + 1, editor->getHistory().undoCount()) << where;
            EXPECT_FALSE(editor->canRedo()) << where;
            EXPECT_TRUE(dirty()) << where;
            done.push_back(e);
            undone.clear();
        }
        EXPECT_TRUE(ui.scriptUsedUp());
    }
}

TEST_F(EditorCoreUndoTest, PasteWritesTheWholeProgramAndResetTheTemplatesProgram)
{
    startEditor();
    // Program 6: "Step Portamento" with 5 steps, "5th Up", step 2 on row 3.
    pick(SelProgram, "Program 6");
    pick(SelProgramType, "Step Portamento");
    pick(SelStepCount, "5 Steps");
    pick(SelBaseSetting, "5th Up");
    pickRowOf(SelStep1 + 1, 3);
    const Bytes six = composed();

    auto rows = [&]
    {
        std::vector<std::string> out;
        for (const TorvexEditor::MenuItem& item : editor->programMenu())
            out.push_back(std::to_string(item.id) + " " + str(item.text) + (item.enabled ? "" : " (disabled)"));
        return out;
    };
    EXPECT_EQ((std::vector<std::string>{"1 Copy program", "2 Paste over program 6 (disabled)",
                                        "3 Reset program to the default template's"}),
              rows());
    editor->programMenuItemChosen(TorvexEditor::CopyProgramItem);
    pick(SelProgram, "Program 9");
    EXPECT_EQ((std::vector<std::string>{"1 Copy program", "2 Paste over program 9",
                                        "3 Reset program to the default template's"}),
              rows());

    editor->programMenuItemChosen(TorvexEditor::PasteProgramItem);
    const Bytes pasted = composed();
    EXPECT_EQ(9, pasted[blockStart(9)]) << "the target keeps its program number";
    EXPECT_TRUE(std::equal(six.begin() + blockStart(6) + 1, six.begin() + blockStart(6) + 36,
                           pasted.begin() + blockStart(9) + 1));
    EXPECT_EQ(editor->getModel().getBaseSetting(6), editor->getModel().getBaseSetting(9));
    EXPECT_EQ("Step Portamento", shown(SelProgramType));
    EXPECT_EQ("5th Up", shown(SelBaseSetting));
    EXPECT_EQ(tableTexts(TorvexSteps5UpTable, TorvexSteps5UpCount), itemTexts(SelStep1));
    EXPECT_EQ(shown(SelStep1 + 1), TorvexSteps5UpTable[3].text);
    EXPECT_FALSE(editor->isEnabled(SelStep1 + 5));

    // Pasting the same again changes nothing and records nothing.
    editor->getModel().unchange();
    int steps = editor->getHistory().undoCount();
    editor->pasteProgram();
    EXPECT_EQ(steps, editor->getHistory().undoCount());
    EXPECT_FALSE(dirty()) << "unlike a selector, a paste that changes nothing is no edit";
    editor->getModel().change();

    editor->programMenuItemChosen(TorvexEditor::ResetProgramItem);
    const Bytes reset = composed();
    const Bytes original = defaultTemplate();
    EXPECT_TRUE(std::equal(original.begin() + blockStart(9), original.begin() + blockStart(9) + 36,
                           reset.begin() + blockStart(9)));
    EXPECT_EQ("Loop, No Portamento", shown(SelProgramType));
    EXPECT_EQ("Octave Up", shown(SelBaseSetting));
    // Every other program is as it was.
    Bytes outside9 = reset;
    std::copy(pasted.begin() + blockStart(9), pasted.begin() + blockStart(9) + 36, outside9.begin() + blockStart(9));
    EXPECT_EQ(pasted, outside9);

    // A reset of a program that is already the template's is no edit; neither is menu item 0.
    steps = editor->getHistory().undoCount();
    editor->programMenuItemChosen(TorvexEditor::ResetProgramItem);
    editor->programMenuItemChosen(0);
    EXPECT_EQ(steps, editor->getHistory().undoCount());
    EXPECT_TRUE(ui.asked.empty());
}

TEST_F(EditorCoreUndoTest, TheCopyIsTakenWhenCopiedAndSurvivesALoad)
{
    const std::string other = path("other.syx");
    writeBytes(other, defaultTemplate());
    startEditor();
    pick(SelProgramType, "Different Settings");
    pick(SelStep1, "Deep Detune - ON");
    editor->copyProgram();
    const Bytes copied = composed();
    pick(SelStep1, "Dive Bomb - OFF"); // after the copy: not part of it

    ui.answer(TorvexAnswer::No);
    ui.choose(other);
    editor->open();
    ASSERT_EQ(defaultTemplate(), composed());
    ASSERT_TRUE(editor->hasCopiedProgram());
    editor->selectProgram(12);
    editor->pasteProgram();
    const Bytes pasted = composed();
    EXPECT_TRUE(std::equal(copied.begin() + blockStart(1) + 1, copied.begin() + blockStart(1) + 36,
                           pasted.begin() + blockStart(12) + 1));
    EXPECT_EQ("Deep Detune - ON", shown(SelStep1));
    EXPECT_TRUE(dirty());
    EXPECT_EQ(kTitle + " - other.syx *", title());
}

TEST_F(EditorCoreUndoTest, LoadingAnotherDocumentStartsANewHistory)
{
    Bytes other = defaultTemplate();
    other[blockStart(2) + 1] = 3;
    writeBytes(path("other.syx"), other);
    startEditor();
    pick(SelMidiChannel, "7");
    pick(SelProgramType, "Step Portamento");
    ASSERT_EQ(2, editor->getHistory().undoCount());

    ui.answer(TorvexAnswer::No);
    ui.choose(path("other.syx"));
    editor->open();
    ASSERT_EQ(other, composed());
    EXPECT_FALSE(editor->canUndo());
    editor->undo();
    EXPECT_EQ(other, composed());
    EXPECT_EQ(kTitle + " - other.syx", title());

    // Undoing the first edit after the load goes back to the loaded file, unchanged.
    pick(SelProgram, "Program 2");
    pick(SelProgramType, "Loop Portamento");
    editor->undo();
    EXPECT_EQ(other, composed());
    EXPECT_EQ(kTitle + " - other.syx", title());
    EXPECT_EQ("Step Portamento", shown(SelProgramType));
    EXPECT_FALSE(dirty());
}
