// The editor's undo history without a window: what a step restores, how many steps it keeps,
// where the saved state is, and whole programs copied, pasted and reset.

#include "TorvexEditHistory.h"
#include "TorvexProgramCopy.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using Vn::TorvexDumpModel;
using Vn::TorvexEditHistory;
using Vn::TorvexProgramCopy;

using Bytes = std::vector<uint8_t>;

// Same layout as in the dump: program 17 starts at 36 * 17 - 35 = 577.
int blockStart(int program)
{
    return 36 * program - 35;
}

// A copy, so it can be held against the model after later undo and redo steps.
Bytes imageOf(const TorvexDumpModel& m)
{
    return Bytes(m.getImage(), m.getImage() + TorvexDumpModel::DumpSize);
}

// Starts each test with the default template loaded and an empty history.
class HistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model.loadFromMem(Vn::TorvexDefaultTemplate, Vn::TorvexDefaultTemplateSize);
        // Has to follow the load: the state given to reset is the one that counts as saved and
        // that the first undo returns to.
        history.reset(model);
    }

    TorvexDumpModel model;
    TorvexEditHistory history;
};

} // namespace

// A step holds what a dump does not show: both halves of every step pair and the base settings.
TEST_F(HistoryTest, UndoRestoresTheHiddenHalfOfTheStepsAndTheBaseSettings)
{
    const Bytes loaded = imageOf(model);
    model.applyProgramValue(TorvexDumpModel::ProgramTypeIndex, TorvexDumpModel::DifferentSettingsType, 4);
    model.applyStep(0, 9, 4, 4, TorvexDumpModel::StepListDifferentSettings);
    model.applyStep(0, 7, 4, 4, TorvexDumpModel::StepListPedal);
    model.applyBaseSetting(46, 4, 4);
    model.applyGlobalValues(3, 4, 1, 2);
    // The five edits above were not recorded one by one, so together they form one step. The 4
    // passed here is what undo and redo return.
    ASSERT_EQ(1, history.record(model, 4));
    const Bytes edited = imageOf(model);
    EXPECT_EQ(0, history.isAtSavedState());

    EXPECT_EQ(4, history.undo(model));
    EXPECT_EQ(loaded, imageOf(model));
    EXPECT_EQ(43, model.getBaseSetting(4));
    EXPECT_EQ(1, history.isAtSavedState());

    EXPECT_EQ(4, history.redo(model));
    EXPECT_EQ(edited, imageOf(model));
    EXPECT_EQ(46, model.getBaseSetting(4));
    // With no step left the result is -1 and the model stays untouched.
    EXPECT_EQ(-1, history.redo(model)) << "nothing more to redo";
    EXPECT_EQ(edited, imageOf(model));
}

TEST_F(HistoryTest, AnEditThatChangesNothingIsNoStep)
{
    // Writes back the step count that is already there; record compares the states and returns 0.
    model.applyProgramValue(TorvexDumpModel::StepCountIndex, model.getImage()[blockStart(1) + 34], 1);
    EXPECT_EQ(0, history.record(model, 1));
    EXPECT_EQ(0, history.canUndo());
    EXPECT_EQ(-1, history.undo(model));
}

TEST_F(HistoryTest, TheHistoryKeepsTheLastHundredStepsAndForgetsTheOldest)
{
    // states[i] is the image after edit i, with the loaded template at 0.
    std::vector<Bytes> states = {imageOf(model)};
    for (int i = 1; i <= 150; ++i)
    {
        model.applyProgramValue(TorvexDumpModel::DurationIndex, 17 + i % 120, 1 + i % 19);
        // i % 7 differs from one edit to the next, so each record sees a change and makes a step.
        model.applyGlobalValues(i % 7, -1, -1, i % 15);
        ASSERT_EQ(1, history.record(model, 1 + i % 19)) << i;
        states.push_back(imageOf(model));
    }
    EXPECT_EQ(TorvexEditHistory::DefaultLimit, history.undoCount());
    // Undoing edit i + 1 must return that edit's program and leave states[i]. From 149 down to 50
    // that makes 100 undos, the full limit.
    for (int i = 149; i >= 50; --i)
    {
        ASSERT_EQ(1 + (i + 1) % 19, history.undo(model)) << "the program of edit " << i + 1;
        ASSERT_EQ(states[i], imageOf(model)) << "after undoing edit " << i + 1;
    }
    EXPECT_EQ(-1, history.undo(model)) << "edits 1..50 are forgotten";
    EXPECT_EQ(states[50], imageOf(model));
    EXPECT_EQ(100, history.redoCount());

    // A new edit drops every redo step.
    model.applyGlobalValues(-1, 5, -1, -1);
    history.record(model, 1);
    EXPECT_EQ(0, history.canRedo());
}

// The saved mark belongs to a state, not to a position at the start: undoing back to it counts as
// saved, undoing past it does not.
TEST_F(HistoryTest, TheSavedStateMovesWithASaveAndAResetForgetsEverything)
{
    model.applyGlobalValues(1, -1, -1, -1);
    history.record(model, 1);
    history.markSaved(model);
    EXPECT_EQ(1, history.isAtSavedState());
    model.applyGlobalValues(2, -1, -1, -1);
    history.record(model, 1);
    EXPECT_EQ(0, history.isAtSavedState());
    history.undo(model);
    EXPECT_EQ(1, history.isAtSavedState());
    history.undo(model);
    EXPECT_EQ(0, history.isAtSavedState()) << "the loaded state is no longer the saved one";

    history.reset(model);
    EXPECT_EQ(0, history.canUndo());
    EXPECT_EQ(0, history.canRedo());
    EXPECT_EQ(1, history.isAtSavedState());
}

TEST(ProgramCopyTest, APasteWritesTheWholeProgramButItsNumber)
{
    TorvexDumpModel model;
    model.loadFromMem(Vn::TorvexDefaultTemplate, Vn::TorvexDefaultTemplateSize);
    // Starts at 1 because byte 0 is the program number. The type byte becomes 101 here and must be
    // copied like the rest.
    for (int k = 1; k < 36; ++k)
        model.applyProgramValue(k, 100 + k, 2);
    model.applyBaseSetting(50, 2, 2);
    const Bytes before = imageOf(model);

    const TorvexProgramCopy copy = TorvexProgramCopy::of(model, 2);
    copy.pasteOver(model, 17);
    const Bytes after = imageOf(model);
    EXPECT_EQ(before[blockStart(17)], after[blockStart(17)]) << "program number";
    for (int k = 1; k < 36; ++k)
        EXPECT_EQ(100 + k, after[blockStart(17) + k]) << "byte " << k;
    // The base setting is stored outside the image, so the copy has to carry it separately.
    EXPECT_EQ(50, model.getBaseSetting(17));
    // Puts the old 36 bytes of program 17 back into the result; if anything still differs, the
    // paste wrote outside its block.
    Bytes outside = after;
    std::copy(before.begin() + blockStart(17), before.begin() + blockStart(17) + 36,
              outside.begin() + blockStart(17));
    EXPECT_EQ(before, outside) << "only program 17 changed";

    // Invalid programs and copies write nothing.
    for (int program : {0, 20, -1})
    {
        TorvexProgramCopy::of(model, 2).pasteOver(model, program);
        EXPECT_EQ(0, TorvexProgramCopy::of(model, program).valid);
    }
    // A default-constructed copy is invalid, so pasting it leaves program 3 as it was.
    TorvexProgramCopy().pasteOver(model, 3);
    EXPECT_EQ(after, imageOf(model));

    // The template's program, normalised as a load normalises it.
    TorvexProgramCopy::ofDefaultTemplate(17).pasteOver(model, 17);
    // Loading the template into a second model gives the normalised bytes to compare with, hidden
    // step halves included.
    TorvexDumpModel fresh;
    fresh.loadFromMem(Vn::TorvexDefaultTemplate, Vn::TorvexDefaultTemplateSize);
    EXPECT_TRUE(std::equal(fresh.getImage() + blockStart(17), fresh.getImage() + blockStart(17) + 36,
                           model.getImage() + blockStart(17)));
    EXPECT_EQ(fresh.getBaseSetting(17), model.getBaseSetting(17));
}
