#pragma once

#include "TorvexDumpModel.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace Vn
{

// The undo and redo history of the editor's document. Every step is a whole snapshot of the
// document's data (the 690-byte image and the 19 base settings, under 800 bytes), so undoing
// never has to know which operation made a change: a program reset, a paste and a selector
// choice are all "the document before" and "the document after".
//
// The history keeps at most `limit` undo steps (the oldest go first) and every redo step, and
// remembers the state last loaded or saved, so the caller can tell whether an undo or redo went
// back to it. It does not own the model: the panel owns both and calls record after each edit,
// reset after a load and markSaved after a save. The current file and the dirty flag are not
// part of a step; the caller sets the flag from isAtSavedState.
//
// Not thread-safe; the editor uses it on the message thread only.
class TorvexEditHistory
{
public:
    // The document's data at one moment.
    struct State
    {
        uint8_t image[TorvexDumpModel::DumpSize];
        int32_t baseSettings[TorvexDumpModel::ProgramCount];
    };

    static constexpr int DefaultLimit = 100;

    explicit TorvexEditHistory(int limit = DefaultLimit);

    static State capture(const TorvexDumpModel& model);
    // Puts state's program blocks, device-wide bytes and base settings into model. Bytes 0 and
    // 689 and the program numbers are left as they are (the model does not maintain them, and
    // every state of one history shares them). The dirty flag is not touched.
    static void restore(TorvexDumpModel& model, const State& state);
    static int sameState(const State& a, const State& b);

    // Forgets every step; model's data becomes the current and the saved state.
    void reset(const TorvexDumpModel& model);
    // After an edit: when model's data differs from the current state, the current state becomes
    // an undo step made in program (the program shown, 1..19, or 0), the redo steps are
    // dropped and model's data becomes current. Returns 1 when a step was recorded, 0 when the
    // edit changed nothing.
    int record(const TorvexDumpModel& model, int program);
    // model's data is now on disk: it becomes the saved state.
    void markSaved(const TorvexDumpModel& model);

    int canUndo() const { return undoSteps.empty() ? 0 : 1; }
    int canRedo() const { return redoSteps.empty() ? 0 : 1; }
    int undoCount() const { return static_cast<int>(undoSteps.size()); }
    int redoCount() const { return static_cast<int>(redoSteps.size()); }
    // Restores the state before the last step (undo) or after the last undone step (redo) into
    // model. Returns the program the step was made in (0 when none was shown), or -1 and changes
    // nothing when there is no such step.
    int undo(TorvexDumpModel& model);
    int redo(TorvexDumpModel& model);

    // 1 when the current state is the one last loaded or saved.
    int isAtSavedState() const { return sameState(current, saved); }
    const State& getCurrentState() const { return current; }

    // Bytes the history holds: the object and the snapshots its containers keep.
    size_t memoryUsage() const;

private:
    struct Step
    {
        State state;
        int program;
    };

    std::deque<Step> undoSteps;
    std::vector<Step> redoSteps;
    State current{};
    State saved{};
    int limit;
};

} // namespace Vn
