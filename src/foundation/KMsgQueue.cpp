#include "KMsgQueue.h"

#include "platform/EventQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

namespace Vn
{

KMsgQueueThread* g_KMsgQueueThread = nullptr;
KLock g_KMsgQueueThreadLock;
KList<void*> g_KMsgQueueListeners;

namespace
{

constexpr unsigned int fourCharCode(char a, char b, char c, char d)
{
    return (static_cast<unsigned int>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<unsigned int>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<unsigned int>(static_cast<unsigned char>(c)) << 8) |
           static_cast<unsigned int>(static_cast<unsigned char>(d));
}

// The private event class of the queue thread and its three kinds.
constexpr unsigned int kMsgQueueEventClass = fourCharCode('T', 'v', 'M', 'Q');
constexpr unsigned int kKindRegistered = 1; // parameter: the listener
constexpr unsigned int kKindMessage = 2;    // parameters: the listener, message, param1, param2
constexpr unsigned int kKindQuit = 3;       // no parameters

// How long a start may take to give the new thread its queue.
constexpr int kStartWaitMs = 2500;
// Waits for a start re-test that the thread is still alive at least this often, in case it ended
// without passing the end of its loop (cancelled).
constexpr int kStartRecheckMs = 50;

std::atomic<AttentionRequestHandler> g_attentionHandler{nullptr};

EventQueueEvent makeEvent(unsigned int kind, int paramCount, uintptr_t p0 = 0, uintptr_t p1 = 0,
                          uintptr_t p2 = 0, uintptr_t p3 = 0)
{
    EventQueueEvent e;
    e.eventClass = kMsgQueueEventClass;
    e.kind = kind;
    e.paramCount = paramCount;
    e.params[0] = p0;
    e.params[1] = p1;
    e.params[2] = p2;
    e.params[3] = p3;
    return e;
}

TWndMessageListener* listenerOf(uintptr_t handle)
{
    return static_cast<TWndMessageListener*>(reinterpret_cast<void*>(handle));
}

// The queue thread's handler: one item, on the queue thread, without any lock held.
void KMsgQueue_MessageCallback(const EventQueueItem& item)
{
    if (item.isDescriptor)
    {
        static_cast<TWndMessageListener*>(item.owner)->OnDescriptorReady(item.owner, item.fd);
        return;
    }
    const EventQueueEvent& e = item.event;
    if (e.eventClass != kMsgQueueEventClass)
        return;
    TWndMessageListener* listener = listenerOf(e.param(0));
    switch (e.kind)
    {
    case kKindMessage:
        if (listener)
        {
            int result = 0;
            listener->OnWindowMessage(listener, static_cast<unsigned int>(e.param(1)),
                                      static_cast<unsigned int>(e.param(2)),
                                      static_cast<unsigned int>(e.param(3)), result);
        }
        break;
    case kKindQuit:
        // Terminate set the terminated flag before posting this; the loop ends on that.
        break;
    case kKindRegistered:
        if (listener)
            listener->OnMessageQueueCreated(listener);
        break;
    default:
        break;
    }
}

// The running thread's queue, or null. Caller holds g_KMsgQueueThreadLock.
std::shared_ptr<EventQueue> currentQueueLocked()
{
    return g_KMsgQueueThread ? g_KMsgQueueThread->getRunLoop() : nullptr;
}

} // namespace

KMsgQueueThread::KMsgQueueThread() : KThread(0, "KMsgQueue Thread") {}

KMsgQueueThread::~KMsgQueueThread()
{
    // Deleted by its owner, the thread must stop before eventQueue and queueLock go; deleted by
    // itself (free-on-terminate), it has already ended and this returns at once. Clearing the flag
    // keeps Kill from taking the self-deletion for granted.
    SetFreeOnTerminate(0);
    Terminate();
    Kill();
}

void KMsgQueueThread::Execute()
{
    std::shared_ptr<EventQueue> queue = EventQueue::create();
    if (!queue)
    {
        startFailed.store(1);
        notifyStartDone();
        KThread::Terminate();
        return;
    }
    {
        KLockGuard guard(queueLock);
        eventQueue = queue;
    }
    notifyStartDone();
    // A Terminate that came before the queue was stored posted nothing, but its flag is seen here.
    EventQueueItem item;
    while (!isTerminated())
    {
        if (queue->receive(item) < 0)
            break;
        KMsgQueue_MessageCallback(item);
    }
    queue->close();
    {
        KLockGuard guard(queueLock);
        eventQueue.reset();
    }
    runEnded.store(1);
    notifyStartDone();
    KThread::Terminate();
}

void KMsgQueueThread::notifyStartDone()
{
    startEvent.Enter();
    startEvent.Notify();
    startEvent.Leave();
}

int KMsgQueueThread::waitForRunLoop(int ms)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    startEvent.Enter();
    int inLoop = isInRunLoop();
    while (!inLoop && !startFailed.load() && !runEnded.load() && isActive())
    {
        const long left = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0)
            break;
        startEvent.WaitMs(static_cast<int>(std::min<long>(left, kStartRecheckMs)));
        inLoop = isInRunLoop();
    }
    startEvent.Leave();
    return inLoop;
}

void KMsgQueueThread::Terminate()
{
    KThread::Terminate();
    KLockGuard guard(queueLock);
    if (eventQueue)
        eventQueue->post(makeEvent(kKindQuit, 0));
}

int KMsgQueueThread::isInRunLoop()
{
    KLockGuard guard(queueLock);
    return eventQueue != nullptr;
}

std::shared_ptr<EventQueue> KMsgQueueThread::getRunLoop()
{
    KLockGuard guard(queueLock);
    return eventQueue;
}

void* AttachQueueListener(TWndMessageListener* listener, const KString& name)
{
    (void)name;
    if (!listener)
        return nullptr;
    KLockGuard guard(g_KMsgQueueThreadLock);

    if (g_KMsgQueueThread && g_KMsgQueueThread->isTerminated())
    {
        delete g_KMsgQueueThread;
        g_KMsgQueueThread = nullptr;
    }

    if (!g_KMsgQueueThread)
    {
        KMsgQueueThread* thread = new KMsgQueueThread();
        g_KMsgQueueThread = thread;
        const int started = thread->Start();
        const int inLoop = started && thread->waitForRunLoop(kStartWaitMs);
        // A thread that ended without its queue will not get one; one still starting might.
        const int ended =
            !started || thread->hasFailedToStart() || thread->hasLeftRunLoop() || !thread->isActive();
        if (!inLoop)
        {
            g_KMsgQueueThread = nullptr;
            if (ended)
            {
                // Ended (or never ran) without free-on-terminate: deleting it here is the only
                // deletion, and the destructor waits for the last steps of its thread.
                delete thread;
            }
            else
            {
                // Still starting: it deletes itself when it ends. The flag goes last, as the object
                // may be gone as soon as it is set.
                thread->Terminate();
                thread->SetFreeOnTerminate(1);
            }
            return nullptr;
        }
    }

    void* queueHandle = listener;
    g_KMsgQueueListeners.add(queueHandle);
    std::shared_ptr<EventQueue> queue = g_KMsgQueueThread->getRunLoop();
    if (!queue || !queue->post(makeEvent(kKindRegistered, 1, reinterpret_cast<uintptr_t>(queueHandle))))
    {
        // The loop ended just now: the listener would never be told, so it is not registered.
        g_KMsgQueueListeners.remove(g_KMsgQueueListeners.count() - 1);
        return nullptr;
    }
    return queueHandle;
}

void* AttachQueueListener(TWndMessageListener* listener)
{
    return AttachQueueListener(listener, KString("Torvex MIDI 5") + KString::fromInt(std::rand()));
}

void DetachQueueListener(void* queueHandle)
{
    if (!queueHandle)
        return;
    std::shared_ptr<EventQueue> queue;
    KMsgQueueThread* toStop = nullptr;
    {
        KLockGuard guard(g_KMsgQueueThreadLock);
        int index = g_KMsgQueueListeners.indexOf(queueHandle);
        if (index < 0)
            return;
        g_KMsgQueueListeners.remove(index);
        KMsgQueueThread* thread = g_KMsgQueueThread;
        if (!thread)
            return;
        queue = thread->getRunLoop();
        if (thread->isActive() && !thread->isTerminated())
            thread->SetFreeOnTerminate(0);
        if (g_KMsgQueueListeners.isEmpty())
        {
            g_KMsgQueueThread = nullptr;
            if (thread->isCurrentThread())
            {
                // Inside a callback: the loop ends after it, and the thread deletes itself.
                thread->SetFreeOnTerminate(1);
                thread->Terminate();
            }
            else
            {
                thread->Terminate();
                toStop = thread;
            }
        }
    }
    // Outside the lock: waiting for a running callback that itself calls into this unit must not
    // deadlock.
    if (queue)
        queue->unwatchAll(queueHandle);
    if (toStop)
    {
        toStop->Kill();
        delete toStop;
    }
}

int KMsgQueue_Post(void* queueHandle, unsigned int message, unsigned int param1, unsigned int param2)
{
    if (!queueHandle)
        return 0;
    KLockGuard guard(g_KMsgQueueThreadLock);
    std::shared_ptr<EventQueue> queue = currentQueueLocked();
    if (!queue)
        return 0;
    return queue->post(
        makeEvent(kKindMessage, 4, reinterpret_cast<uintptr_t>(queueHandle), message, param1, param2));
}

int KMsgQueue_WatchDescriptor(void* queueHandle, int fd)
{
    if (!queueHandle || fd < 0)
        return 0;
    // Under the lock, so that a DetachQueueListener of queueHandle cannot slip in between and leave a watch behind.
    KLockGuard guard(g_KMsgQueueThreadLock);
    if (g_KMsgQueueListeners.indexOf(queueHandle) < 0)
        return 0;
    std::shared_ptr<EventQueue> queue = currentQueueLocked();
    return queue ? queue->watch(queueHandle, fd) : 0;
}

int KMsgQueue_UnwatchDescriptor(void* queueHandle, int fd)
{
    if (!queueHandle)
        return 0;
    std::shared_ptr<EventQueue> queue;
    {
        KLockGuard guard(g_KMsgQueueThreadLock);
        queue = currentQueueLocked();
    }
    return queue ? queue->unwatch(queueHandle, fd) : 0;
}

void bounceApplicationIcon(bool critical)
{
    AttentionRequestHandler handler = g_attentionHandler.load();
    if (handler)
        handler(critical);
}

AttentionRequestHandler SetAttentionRequestHandler(AttentionRequestHandler handler)
{
    return g_attentionHandler.exchange(handler);
}

} // namespace Vn
