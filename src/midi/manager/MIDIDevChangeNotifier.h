#pragma once

#include "KMsgQueue.h"
#include "MidiManagerHooks.h"
#include "TTimer.h"

#include <atomic>
#include <memory>

namespace Vn
{

// Makes the MidiManager notice ports that come and go while the program runs. It watches the
// announcements of the manager's port-change source (the backend's MIDI service) on the message
// queue thread and turns each burst of "object
// added" / "object removed" into one forced refresh of the manager's tables, 600 ms after the last
// notification, on the message thread. When notifications cannot be had (no queue thread, no
// port-change source, or the source refuses the notification client) it polls instead: an unforced refresh every 10 s.
//
// The manager creates exactly one in its constructor, calls registerNotification() and owns it.
//
// Threads: the constructor, registerNotification, OnTimer and the destructor run on the message
// thread; OnMessageQueueCreated, OnDescriptorReady and Callback on the message queue thread, which
// never touches the manager's tables (it only makes the client and (re)starts the timer).
class MIDIDevChangeNotifier : public TTimerListener, public TWndMessageListener
{
public:
    MIDIDevChangeNotifier();
    // Gives the queue handle back (which stops the queue thread when it was the last handle and
    // drops the descriptor watch), then stops and deletes the timer.
    ~MIDIDevChangeNotifier() override;

    MIDIDevChangeNotifier(const MIDIDevChangeNotifier&) = delete;
    MIDIDevChangeNotifier& operator=(const MIDIDevChangeNotifier&) = delete;

    // 1 when registered already; otherwise asks for a queue handle ("MIDIDevChangeMsgQueue");
    // without one it switches to polling at once. Returns registered.
    int registerNotification();

    // The timer's callback (message thread): one-shot in notification mode and a forced refresh;
    // periodic and unforced when polling; no refresh while the manager is suspended.
    void OnTimer() override;

    // On the queue thread: creates the manager's notification client "ORVIK'S MIDI LISTENER" with
    // Callback and watches its notification descriptor; on failure, polling.
    void OnMessageQueueCreated(void* queueHandle) override;
    // Does nothing.
    void OnWindowMessage(void* queueHandle, unsigned int message, unsigned int param1, unsigned int param2,
                         int& result) override;
    // The notification descriptor is readable: dispatches the client's queued announcements to
    // Callback, on this thread.
    void OnDescriptorReady(void* queueHandle, int fd) override;

    // The announcement routine: a port added or removed restarts the quiet period of the
    // manager's notifier, if the manager and its notifier still exist; anything else is ignored.
    static void Callback(MidiPortChange change, void* refCon);

    // Schedules a refresh: creates the timer on first use ("MIDIDevChange Poller" when polling,
    // else "MIDIDevChange async"), sets its interval (10000 ms polling, 600 ms otherwise; a
    // running timer starts counting anew) and enables it.
    void aSyncRefresh();

    // polling and timer are set on the queue thread and read on the message thread.
    void* queueHandle;                 // the queue handle; null: none
    std::atomic<int> polling;   // 1: no notifications arrive; refresh periodically
    bool registered;            // the queue handle was obtained
    std::atomic<TTimer*> timer; // created on first use; owned

private:
    struct QueueStart;
    // Tells the destructor when OnMessageQueueCreated has finished: a listener must outlive the
    // queue's call to it, and that call may still be queued when the notifier is deleted.
    std::shared_ptr<QueueStart> queueStart;
    std::atomic<int> stopping;   // set by the destructor: a late OnMessageQueueCreated does nothing
    MidiClientHandle watchedClient; // the notification client whose descriptor is watched; 0: none
};

} // namespace Vn
