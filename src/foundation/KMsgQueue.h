#pragma once

#include "KEvent.h"
#include "KList.h"
#include "KLock.h"
#include "KString.h"
#include "KThread.h"

#include <memory>

namespace Vn
{

class EventQueue;

// An object that runs code on the hidden message queue thread without owning a window. It asks
// for a handle with AttachQueueListener, is then called once with OnMessageQueueCreated, receives the
// messages posted to its handle with OnWindowMessage and, for the descriptors it watches,
// OnDescriptorReady, until it gives the handle back with DetachQueueListener. The handle (queueHandle) is the
// listener's own address; null stands for no handle.
//
// All three are called on the queue thread, one at a time, never concurrently with each other.
// Messages queued before DetachQueueListener are still delivered while the thread runs, so a listener stays
// alive until those have been handled or the thread has ended (a last DetachQueueListener made from another
// thread returns only after the thread has ended).
class TWndMessageListener
{
public:
    virtual ~TWndMessageListener() = default;
    // Called once on the queue thread after AttachQueueListener; the place to register with services
    // that call back on the registering thread's event loop.
    virtual void OnMessageQueueCreated(void* queueHandle) { (void)queueHandle; }
    // A message posted to queueHandle with KMsgQueue_Post. result is 0 on entry and not read afterwards.
    virtual void OnWindowMessage(void* queueHandle, unsigned int message, unsigned int param1, unsigned int param2,
                                 int& result) = 0;
    // A descriptor watched with KMsgQueue_WatchDescriptor is readable (or has an error or hang-up).
    // Called again after every wait while it stays so: read what is there, or unwatch it.
    virtual void OnDescriptorReady(void* queueHandle, int fd)
    {
        (void)queueHandle;
        (void)fd;
    }
};

// The message queue thread: a KThread named "KMsgQueue Thread" running an event loop on its own
// EventQueue. Created (without starting) and owned by AttachQueueListener / DetachQueueListener through
// g_KMsgQueueThread; nothing else creates or deletes it.
//
// The loop runs until the terminated flag is set (Terminate posts a quit event to wake it) or a
// wait fails. When the loop ends the queue is closed and released: later posts are refused.
class KMsgQueueThread : public KThread
{
public:
    KMsgQueueThread();
    // Stops the thread (Terminate, then Kill) before the members that its loop uses go.
    ~KMsgQueueThread() override;

    void Execute() override;
    // Sets the terminated flag and, while the loop has its queue, posts the quit event to it;
    // KThread's own stop request could not wake the loop, which waits on the queue.
    void Terminate() override;

    // 1 while the loop has its queue (from its start until it ends).
    int isInRunLoop();
    // The loop's queue while it runs, else null. The caller shares it and may keep it.
    std::shared_ptr<EventQueue> getRunLoop();
    // 1 when the thread ran but could not create its queue: it ends without one.
    int hasFailedToStart() const { return startFailed.load(); }
    // 1 once the loop has ended (its queue released).
    int hasLeftRunLoop() const { return runEnded.load(); }
    // Waits until the loop has its queue, the thread has ended without reaching it, or ms
    // milliseconds have passed, whichever comes first; 1 when the loop has its queue. The starting
    // thread wakes the waiter itself, so a start costs no more than the thread takes to get there.
    int waitForRunLoop(int ms);

private:
    // Tells waitForRunLoop that the start has come to an end, one way or the other.
    void notifyStartDone();

    KLock queueLock; // guards eventQueue
    std::shared_ptr<EventQueue> eventQueue;
    std::atomic<int> startFailed{0};
    std::atomic<int> runEnded{0};
    KLockedEvent startEvent; // notified when the loop has its queue and when the loop ends
};

// The running queue thread, or null. Guarded by g_KMsgQueueThreadLock.
extern KMsgQueueThread* g_KMsgQueueThread;
// Guards creating, replacing and stopping the queue thread and g_KMsgQueueListeners. It is never
// held while listener callbacks run, so a callback may call any function of this unit.
extern KLock g_KMsgQueueThreadLock;
// The handles given out and not yet given back, in order of allocation.
extern KList<void*> g_KMsgQueueListeners;

// Registers listener and returns it as its handle; null when the queue thread did not come up
// (within about 2.5 s), and then the listener is not registered. Starts the thread when none runs.
// name is not used.
void* AttachQueueListener(TWndMessageListener* listener, const KString& name);
// The same with the name "Torvex MIDI 5" followed by a random number.
void* AttachQueueListener(TWndMessageListener* listener);
// Gives a handle back and drops its descriptor watches; unknown and null handles change nothing.
// The last handle stops the thread: from another thread this returns after the thread has ended;
// from a callback on the queue thread the thread ends after that callback and deletes itself.
void DetachQueueListener(void* queueHandle);
// Posts a message for queueHandle's OnWindowMessage. 1 when queued; 0 for a null handle or when no queue
// thread is running.
int KMsgQueue_Post(void* queueHandle, unsigned int message, unsigned int param1, unsigned int param2);

// Watches fd on the queue thread for queueHandle: OnDescriptorReady(queueHandle, fd) is called whenever it is
// readable. Callable from any thread (typically from OnMessageQueueCreated); takes effect at once.
// fd stays the caller's: the queue never closes it. 1 when watched (also when it was already);
// 0 for a handle not given out, a negative or not open fd, or no running queue thread.
int KMsgQueue_WatchDescriptor(void* queueHandle, int fd);
// Stops watching fd for queueHandle. 1 when it was watched. From another thread it returns only after a
// readiness call of this watch that is running at that moment has returned, so the caller may
// then close fd; do not call it holding a lock that OnDescriptorReady takes.
int KMsgQueue_UnwatchDescriptor(void* queueHandle, int fd);

// Asks the window system to draw the user's attention to the application: critical keeps asking
// until the application is active, else once. The request itself is made by the handler that the
// user interface installs; without one this does nothing.
void bounceApplicationIcon(bool critical);
// Installs the handler of bounceApplicationIcon (null removes it); returns the previous one.
// May be called from any thread.
using AttentionRequestHandler = void (*)(bool critical);
AttentionRequestHandler SetAttentionRequestHandler(AttentionRequestHandler handler);

} // namespace Vn
