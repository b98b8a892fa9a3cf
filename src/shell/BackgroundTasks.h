#pragma once

// Opens documents with the desktop's opener without blocking the message thread.
// Vn::ExecuteFile waits for xdg-open, which may run as long as the program it opened; here each
// request runs on a thread of its own and reports on the message thread.
//
// The threads are kept track of. At the end of the program, before JUCE shuts down, call
// BackgroundTasks::shutdown(): it waits a bounded time for openers still running and then lets
// the rest go on alone, detached. Those never report and touch nothing that the program's exit
// tears down, so an opener outliving the program does no harm.
#include "KString.h"

#include <functional>

// Runs Vn::ExecuteFile(file) on a new thread and returns at once. done, when given, is called on
// the message thread with true when the opener succeeded (exit status 0) and false otherwise;
// it is not called for a request still running when shutdown gave up waiting. false when the
// thread could not be started (then done is not called).
bool openDocumentInBackground(const Vn::KString& file, std::function<void(bool ok)> done = {});

namespace BackgroundTasks
{
// How long shutdown waits for running openers by default.
constexpr int defaultShutdownWaitMs = 2000;

// Waits up to timeoutMs for the running requests to end (each thread lets itself go when its
// opener returns); the ones still running then are detached and will not report. Returns how
// many were left running. Callable
// on any thread but the threads of the requests, more than once; requests made afterwards run as
// usual.
int shutdown(int timeoutMs = defaultShutdownWaitMs);

// Requests whose opener has not returned yet, the detached ones included.
int running();
} // namespace BackgroundTasks
