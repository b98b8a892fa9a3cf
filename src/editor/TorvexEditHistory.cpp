/*
 * Keeps whole document snapshots on an undo and a redo stack around the current one. Recording an
 * edit puts the previous state on the undo stack and empties the redo stack. Undo and redo take
 * the top of one stack as the new current state, put the old one on the other stack and write the
 * result into the model. Each edit must be recorded before the next undo or redo, since restoring
 * overwrites what the model holds.
 */
#include "TorvexEditHistory.h"

#include <cstring>

namespace Vn
{

// A limit below 1 becomes 1, so record can keep the step it has just added.
TorvexEditHistory::TorvexEditHistory(int limit) : limit(limit < 1 ? 1 : limit) {}

TorvexEditHistory::State TorvexEditHistory::capture(const TorvexDumpModel& model)
{
    State s;
    std::memcpy(s.image, model.getImage(), sizeof s.image);
    for (int p = 1; p <= TorvexDumpModel::ProgramCount; ++p)
        s.baseSettings[p - 1] = model.getBaseSetting(p);
    return s;
}

void TorvexEditHistory::restore(TorvexDumpModel& model, const State& state)
{
    // Through the model's own operations: block byte 0 is the program number, which never changes.
    for (int p = 1; p <= TorvexDumpModel::ProgramCount; ++p)
    {
        const int block = model.getProgramTemplateIndex(p, p);
        for (int k = 1; k < TorvexDumpModel::BlockSize; ++k)
            model.applyProgramValue(k, state.image[block + k], p);
        model.applyBaseSetting(state.baseSettings[p - 1], p, p);
    }
    model.applyGlobalValues(state.image[TorvexDumpModel::LoopPortamentoRateOffset],
                            state.image[TorvexDumpModel::StepPortamentoRateOffset],
                            state.image[TorvexDumpModel::OutputTypeOffset],
                            state.image[TorvexDumpModel::MidiChannelOffset]);
}

int TorvexEditHistory::sameState(const State& a, const State& b)
{
    // The arrays are compared one by one because padding between them has no defined value.
    return std::memcmp(a.image, b.image, sizeof a.image) == 0 &&
                   std::memcmp(a.baseSettings, b.baseSettings, sizeof a.baseSettings) == 0
               ? 1
               : 0;
}

void TorvexEditHistory::reset(const TorvexDumpModel& model)
{
    undoSteps.clear();
    redoSteps.clear();
    undoSteps.shrink_to_fit();
    redoSteps.shrink_to_fit();
    current = capture(model);
    saved = current;
}

int TorvexEditHistory::record(const TorvexDumpModel& model, int program)
{
    const State now = capture(model);
    if (sameState(now, current))
        return 0;
    undoSteps.push_back(Step{current, program});
    while (static_cast<int>(undoSteps.size()) > limit)
        undoSteps.pop_front();
    redoSteps.clear();
    current = now;
    return 1;
}

void TorvexEditHistory::markSaved(const TorvexDumpModel& model)
{
    // No undo step is made here, so an edit not yet recorded joins the current state without a way
    // back.
    current = capture(model);
    saved = current;
}

int TorvexEditHistory::undo(TorvexDumpModel& model)
{
    if (undoSteps.empty())
        return -1;
    const Step step = undoSteps.back();
    undoSteps.pop_back();
    // The redo step holds the state after the edit. Both stacks together stay within limit, since
    // steps only move between them until record empties this one.
    redoSteps.push_back(Step{current, step.program});
    current = step.state;
    restore(model, current);
    return step.program;
}

int TorvexEditHistory::redo(TorvexDumpModel& model)
{
    if (redoSteps.empty())
        return -1;
    const Step step = redoSteps.back();
    redoSteps.pop_back();
    undoSteps.push_back(Step{current, step.program});
    current = step.state;
    restore(model, current);
    return step.program;
}

size_t TorvexEditHistory::memoryUsage() const
{
    // A deque allocates its elements in blocks; counting whole elements is close enough for a
    // figure whose point is "tens of kilobytes, not megabytes".
    return sizeof(*this) + undoSteps.size() * sizeof(Step) + redoSteps.capacity() * sizeof(Step);
}

} // namespace Vn
