// Undo and redo in the editor: every change of the document's data can be taken back and made
// again with the keyboard; the settings, the controls (values, enabled states, step lists), the
// dirty flag and the title all return to what they were. A load starts a new history.

#include "PanelTestSupport.h"

#include <string>
#include <vector>

namespace
{

using Vn::TorvexDumpModel;

const std::string kTitle = "Torvex MIDI 5 - v2.0";
const std::string kChanged = kTitle + " *";
const std::string kSaved = kTitle + " - saved.syx";
const std::string kSavedChanged = kSaved + " *";

const juce::KeyPress kUndo('z', juce::ModifierKeys::ctrlModifier, 0);
const juce::KeyPress kRedoY('y', juce::ModifierKeys::ctrlModifier, 0);
const juce::KeyPress kRedoShiftZ('Z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier,
                                 0);

enum class Ctl
{
    Type,
    StepCount,
    Base,
    Duration,
    Step1,
    Step2,
    Channel,
    OutputType,
};

struct Op
{
    enum Kind
    {
        Show,   // the user picks program `item` (no edit)
        Pick,   // the user picks row `item` of a selector (an edit)
        Copy,   // "Copy program" on the program selector
        Paste,  // "Paste over program N" (an edit)
        Reset,  // "Reset program to the default template's" (an edit)
        Save,   // file SAVE to saved.syx
        Undo,   // Ctrl+Z
        Redo,   // Ctrl+Y or Ctrl+Shift+Z
        NoRedo, // Ctrl+Y with nothing to redo: nothing changes
    };
    Kind kind = Show;
    Ctl box = Ctl::Type;
    int item = 0;
    // Undo and Redo: the program shown afterwards, the dirty flag and the title.
    int shows = 0;
    bool dirty = false;
    std::string title;
    bool shiftZ = false;
};

Op make(Op::Kind kind, Ctl box = Ctl::Type, int item = 0)
{
    Op o;
    o.kind = kind;
    o.box = box;
    o.item = item;
    return o;
}
Op show(int program)
{
    return make(Op::Show, Ctl::Type, program);
}
Op pickRow(Ctl box, int row)
{
    return make(Op::Pick, box, row);
}
Op op(Op::Kind kind)
{
    return make(kind);
}
Op undo(int shows, bool dirty, const std::string& title)
{
    Op o = make(Op::Undo);
    o.shows = shows;
    o.dirty = dirty;
    o.title = title;
    return o;
}
Op redo(int shows, bool dirty, const std::string& title, bool shiftZ = false)
{
    Op o = make(Op::Redo);
    o.shows = shows;
    o.dirty = dirty;
    o.title = title;
    o.shiftZ = shiftZ;
    return o;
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
     {pickRow(Ctl::Step1, 3), pickRow(Ctl::StepCount, 3), undo(1, true, kChanged), undo(1, false, kTitle),
      redo(1, true, kChanged), redo(1, true, kChanged, true), undo(1, true, kChanged),
      undo(1, false, kTitle)}},
    {"program types whose step lists differ, undone in the programs they were made in",
     {show(2), pickRow(Ctl::Type, 4), pickRow(Ctl::Step1, 5), show(3), pickRow(Ctl::Base, 0),
      pickRow(Ctl::Step2, 2), pickRow(Ctl::Type, 2), show(5), undo(3, true, kChanged),
      undo(3, true, kChanged), undo(3, true, kChanged), undo(2, true, kChanged), redo(2, true, kChanged),
      undo(2, true, kChanged), undo(2, false, kTitle), redo(2, true, kChanged, true), redo(2, true, kChanged),
      redo(3, true, kChanged)}},
    {"paste and reset of whole programs",
     {show(6), pickRow(Ctl::Type, 4), pickRow(Ctl::Step1, 7), op(Op::Copy), show(4), op(Op::Paste),
      pickRow(Ctl::Type, 2), op(Op::Reset), undo(4, true, kChanged), undo(4, true, kChanged),
      undo(4, true, kChanged), redo(4, true, kChanged), redo(4, true, kChanged), redo(4, true, kChanged),
      undo(4, true, kChanged), undo(4, true, kChanged), undo(4, true, kChanged), undo(6, true, kChanged),
      undo(6, false, kTitle)}},
    {"device-wide settings across a save",
     {pickRow(Ctl::Channel, 2), op(Op::Save), pickRow(Ctl::OutputType, 1), pickRow(Ctl::Duration, 5),
      undo(1, true, kSavedChanged), undo(1, false, kSaved), undo(1, true, kSavedChanged),
      redo(1, false, kSaved), redo(1, true, kSavedChanged, true)}},
    {"a new edit drops what was undone",
     {pickRow(Ctl::Step1, 2), undo(1, false, kTitle), pickRow(Ctl::Step2, 4), op(Op::NoRedo),
      undo(1, false, kTitle)}},
};

// Everything the controls show: per selector its text, enabled state and number of rows (the
// step lists differ in length between the kinds and base settings).
std::vector<std::string> view(TorvexContentPanel& panel)
{
    std::vector<juce::ComboBox*> boxes = {
        panel.programBox(),     panel.programTypeBox(),        panel.stepCountBox(),
        panel.baseSettingBox(), panel.durationBox(),           panel.midiChannelBox(),
        panel.outputTypeBox(),  panel.loopPortamentoRateBox(), panel.stepPortamentoRateBox()};
    for (juce::ComboBox* step : panel.stepBoxes())
        boxes.push_back(step);
    std::vector<std::string> out;
    for (juce::ComboBox* box : boxes)
        out.push_back(shown(box) + (box->isEnabled() ? " | on | " : " | off | ") +
                      std::to_string(box->getNumItems()));
    return out;
}

class UndoTest : public PanelTest
{
protected:
    juce::ComboBox* box(Ctl c)
    {
        switch (c)
        {
        case Ctl::Type:
            return panel->programTypeBox();
        case Ctl::StepCount:
            return panel->stepCountBox();
        case Ctl::Base:
            return panel->baseSettingBox();
        case Ctl::Duration:
            return panel->durationBox();
        case Ctl::Step1:
            return panel->stepBox(0);
        case Ctl::Step2:
            return panel->stepBox(1);
        case Ctl::Channel:
            return panel->midiChannelBox();
        case Ctl::OutputType:
            return panel->outputTypeBox();
        }
        return nullptr;
    }

    void pickRowOf(juce::ComboBox* b, int row)
    {
        ASSERT_LT(row, b->getNumItems());
        ASSERT_NE(row, b->getSelectedItemIndex()) << "the table's pick changes nothing";
        b->setSelectedId(b->getItemId(row), juce::sendNotificationSync);
    }

    // What the user sees and what a save writes.
    struct Seen
    {
        Bytes dump;
        std::vector<int> baseSettings;
        std::vector<std::string> controls;
    };

    Seen seen()
    {
        Seen s{composedDump(*panel), {}, view(*panel)};
        for (int p = 1; p <= TorvexDumpModel::ProgramCount; ++p)
            s.baseSettings.push_back(panel->getModel().getBaseSetting(p));
        return s;
    }

    void expectSeen(const Seen& want, const std::string& where)
    {
        const Seen now = seen();
        EXPECT_EQ(want.dump, now.dump) << where;
        EXPECT_EQ(want.baseSettings, now.baseSettings) << where;
        EXPECT_EQ(want.controls, now.controls) << where;
    }
};

} // namespace

// Each edit is remembered with what was seen before and after it; an undo must bring back exactly
// the former, a redo the latter, in the program the edit was made in.
TEST_F(UndoTest, UndoAndRedoRestoreTheSettingsTheControlsTheDirtyFlagAndTheTitle)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        startPanel();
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
            const int stepsBefore = panel->getHistory().undoCount();
            Edit e{seen(), {}};
            switch (o.kind)
            {
            case Op::Show:
                pick(panel->programBox(), "Program " + std::to_string(o.item));
                ASSERT_EQ(o.item, panel->getCurrentProgram());
                continue;
            case Op::Copy:
                panel->programMenuItemChosen(Vn::TorvexEditor::CopyProgramItem);
                continue;
            case Op::Save:
                dialogs.choose(path("saved.syx"));
                panel->getEditor().save();
                ASSERT_EQ(kSaved, title()) << where;
                continue;
            case Op::Pick:
                pickRowOf(box(o.box), o.item);
                break;
            case Op::Paste:
                panel->programMenuItemChosen(Vn::TorvexEditor::PasteProgramItem);
                break;
            case Op::Reset:
                panel->programMenuItemChosen(Vn::TorvexEditor::ResetProgramItem);
                break;
            case Op::Undo:
            {
                ASSERT_FALSE(done.empty()) << where;
                EXPECT_TRUE(panel->keyPressed(kUndo));
                expectSeen(done.back().before, where);
                undone.push_back(done.back());
                done.pop_back();
                EXPECT_EQ(o.shows, panel->getCurrentProgram()) << where;
                EXPECT_EQ(o.dirty, panel->getModel().isDirty() != 0) << where;
                EXPECT_EQ(o.title, title()) << where;
                continue;
            }
            case Op::Redo:
            {
                ASSERT_FALSE(undone.empty()) << where;
                EXPECT_TRUE(panel->keyPressed(o.shiftZ ? kRedoShiftZ : kRedoY));
                expectSeen(undone.back().after, where);
                done.push_back(undone.back());
                undone.pop_back();
                EXPECT_EQ(o.shows, panel->getCurrentProgram()) << where;
                EXPECT_EQ(o.dirty, panel->getModel().isDirty() != 0) << where;
                EXPECT_EQ(o.title, title()) << where;
                continue;
            }
            case Op::NoRedo:
                EXPECT_EQ(0, panel->getHistory().canRedo()) << where;
                EXPECT_TRUE(panel->keyPressed(kRedoY));
                expectSeen(e.before, where);
                continue;
            }
            // An edit: one more step, nothing left to redo.
            e.after = seen();
            EXPECT_NE(e.before.dump, e.after.dump) << where;
            EXPECT_EQ(stepsBefore + 1, panel->getHistory().undoCount()) << where;
            EXPECT_EQ(0, panel->getHistory().canRedo()) << where;
            done.push_back(e);
            undone.clear();
        }
        destroyPanel();
    }
}

TEST_F(UndoTest, PasteWritesTheWholeProgramAndResetTheTemplatesProgram)
{
    startPanel();
    // Program 6: "Step Portamento" with 5 steps, "5th Up", step 2 on row 3.
    pick(panel->programBox(), "Program 6");
    pick(panel->programTypeBox(), "Step Portamento");
    pick(panel->stepCountBox(), "5 Steps");
    pick(panel->baseSettingBox(), "5th Up");
    pickRowOf(panel->stepBox(1), 3);
    const Bytes six = composedDump(*panel);

    juce::PopupMenu before = panel->createProgramMenu();
    panel->programMenuItemChosen(Vn::TorvexEditor::CopyProgramItem);
    pick(panel->programBox(), "Program 9");
    auto rows = [](const juce::PopupMenu& m)
    {
        std::vector<std::string> out;
        for (juce::PopupMenu::MenuItemIterator it(m); it.next();)
            out.push_back(it.getItem().text.toStdString() + (it.getItem().isEnabled ? "" : " (disabled)"));
        return out;
    };
    EXPECT_EQ((std::vector<std::string>{"Copy program", "Paste over program 6 (disabled)",
                                        "Reset program to the default template's"}),
              rows(before));
    EXPECT_EQ((std::vector<std::string>{"Copy program", "Paste over program 9",
                                        "Reset program to the default template's"}),
              rows(panel->createProgramMenu()));

    panel->programMenuItemChosen(Vn::TorvexEditor::PasteProgramItem);
    const Bytes pasted = composedDump(*panel);
    EXPECT_EQ(9, pasted[blockStart(9)]) << "the target keeps its program number";
    EXPECT_TRUE(std::equal(six.begin() + blockStart(6) + 1, six.begin() + blockStart(6) + 36,
                           pasted.begin() + blockStart(9) + 1));
    EXPECT_EQ(panel->getModel().getBaseSetting(6), panel->getModel().getBaseSetting(9));
    EXPECT_EQ("Step Portamento", shown(panel->programTypeBox()));
    EXPECT_EQ("5th Up", shown(panel->baseSettingBox()));
    EXPECT_FALSE(panel->stepBox(5)->isEnabled());

    panel->programMenuItemChosen(Vn::TorvexEditor::ResetProgramItem);
    const Bytes reset = composedDump(*panel);
    const Bytes original = defaultTemplate();
    EXPECT_TRUE(std::equal(original.begin() + blockStart(9), original.begin() + blockStart(9) + 36,
                           reset.begin() + blockStart(9)));
    EXPECT_EQ("Loop, No Portamento", shown(panel->programTypeBox()));
    EXPECT_EQ("Octave Up", shown(panel->baseSettingBox()));
    // Every other program is as it was.
    Bytes outside9 = reset;
    std::copy(pasted.begin() + blockStart(9), pasted.begin() + blockStart(9) + 36,
              outside9.begin() + blockStart(9));
    EXPECT_EQ(pasted, outside9);

    // A reset of a program that is already the template's is no edit.
    const int steps = panel->getHistory().undoCount();
    panel->programMenuItemChosen(Vn::TorvexEditor::ResetProgramItem);
    EXPECT_EQ(steps, panel->getHistory().undoCount());
}

TEST_F(UndoTest, LoadingAnotherDocumentStartsANewHistory)
{
    Bytes other = defaultTemplate();
    other[blockStart(2) + 1] = 3;
    writeBytes(path("other.syx"), other);
    startPanel();
    pick(panel->midiChannelBox(), "7");
    pick(panel->programTypeBox(), "Step Portamento");
    ASSERT_EQ(2, panel->getHistory().undoCount());

    dialogs.answer("No");
    dialogs.choose(path("other.syx"));
    EXPECT_TRUE(panel->keyPressed(juce::KeyPress('o', juce::ModifierKeys::ctrlModifier, 0)));
    ASSERT_EQ(other, composedDump(*panel));
    EXPECT_EQ(0, panel->getHistory().canUndo());
    EXPECT_TRUE(panel->keyPressed(kUndo));
    EXPECT_EQ(other, composedDump(*panel));
    EXPECT_EQ(kTitle + " - other.syx", title());

    // Undoing the first edit after the load goes back to the loaded file, unchanged.
    pick(panel->programBox(), "Program 2");
    pick(panel->programTypeBox(), "Loop Portamento");
    EXPECT_TRUE(panel->keyPressed(kUndo));
    EXPECT_EQ(other, composedDump(*panel));
    EXPECT_EQ(kTitle + " - other.syx", title());
    EXPECT_EQ("Step Portamento", shown(panel->programTypeBox()));
}
