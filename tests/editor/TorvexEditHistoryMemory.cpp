// Prints what the editor's undo history costs in memory when it is full: 150 edits of the
// default template, of which the history keeps the last 100 steps. Not a test; run it by hand
// (build target editor_history_memory).

#include "TorvexEditHistory.h"

#include <cstdio>
#include <malloc.h>

int main()
{
    using Vn::TorvexDumpModel;
    TorvexDumpModel model;
    model.loadFromMem(Vn::TorvexDefaultTemplate, Vn::TorvexDefaultTemplateSize);

    const size_t heapBefore = mallinfo2().uordblks;
    auto* history = new Vn::TorvexEditHistory();
    history->reset(model);
    for (int i = 1; i <= 150; ++i)
    {
        model.applyProgramValue(TorvexDumpModel::DurationIndex, 17 + i % 120, 1 + i % 19);
        history->record(model, 1 + i % 19);
    }
    const size_t heapFull = mallinfo2().uordblks;
    std::printf("snapshot (image + base settings): %zu bytes\n", sizeof(Vn::TorvexEditHistory::State));
    std::printf("undo steps kept: %d\n", history->undoCount());
    std::printf("history by count: %zu bytes (%.1f KiB)\n", history->memoryUsage(),
                history->memoryUsage() / 1024.0);
    std::printf("heap growth, history with 100 undo steps: %zu bytes (%.1f KiB)\n", heapFull - heapBefore,
                (heapFull - heapBefore) / 1024.0);
    for (int i = 0; i < 100; ++i)
        history->undo(model);
    const size_t heapUndone = mallinfo2().uordblks;
    std::printf("heap growth, all 100 steps undone (100 redo steps): %zu bytes (%.1f KiB)\n",
                heapUndone - heapBefore, (heapUndone - heapBefore) / 1024.0);
    delete history;
    return 0;
}
