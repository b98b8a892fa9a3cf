#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace Vn
{

// One record posted to an EventQueue: an event class (a four-character code of the poster's own),
// a kind and up to four pointer-sized parameters. A parameter that was not given reads as 0.
struct EventQueueEvent
{
    unsigned int eventClass = 0;
    unsigned int kind = 0;
    int paramCount = 0;
    uintptr_t params[4] = {0, 0, 0, 0};

    // Parameter i, or 0 when the event has fewer parameters.
    uintptr_t param(int i) const { return i >= 0 && i < paramCount ? params[i] : 0; }
};

// What EventQueue::receive hands out: a posted event, or a watched descriptor that became ready.
struct EventQueueItem
{
    int isDescriptor = 0;  // 1: owner and fd are set; 0: event is set
    EventQueueEvent event; // when isDescriptor is 0
    void* owner = nullptr; // when isDescriptor is 1: the owner given to watch
    int fd = -1;           // when isDescriptor is 1
};

// The per-thread event queue behind the message queue thread: a mutex-guarded deque of events,
// woken through an eventfd, waited on with poll() together with the file descriptors that owners
// register with watch(). Events come out one at a time in posting order.
//
// Threads: the thread that calls create() is the receiving thread; it alone calls receive() and
// close(). post, watch and unwatch may be called from any thread, the receiving one included.
// Callers share the queue through the shared_ptr, so a poster can never reach a freed queue.
//
// Readiness is level-triggered: a watched descriptor that stays readable is reported again after
// each wait, so its owner reads what is there (or unwatches it at end of file). Ready descriptors
// and events take turns, so neither can starve the other. The queue never closes a watched
// descriptor; one that is closed while watched (poll reports it invalid) is dropped from the watch
// list instead of being reported, since it can never become ready again.
class EventQueue
{
public:
    // Creates the queue on its receiving thread; null when the wake-up descriptor cannot be made
    // (for instance when the process has no file descriptors left).
    static std::shared_ptr<EventQueue> create();
    ~EventQueue();

    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Appends the event and wakes the receiver. 1 when queued; 0 once the queue is closed.
    int post(const EventQueueEvent& event);

    // Watches fd for readability (POLLIN; errors and hang-ups count as ready) on behalf of owner.
    // Takes effect at once: a waiting receiver is woken to include it. 1 when watched (also when
    // the pair was watched already); 0 for a negative or not open fd, or a closed queue.
    int watch(void* owner, int fd);
    // Stops watching fd for owner. 1 when the pair was watched, else 0. Called from another thread
    // than the receiver, it returns only after a readiness report of this pair that is being
    // handled at that moment has finished (the next receive() call), so the owner may close fd
    // or go away afterwards. Do not call it holding a lock that the report's handler takes.
    int unwatch(void* owner, int fd);
    // Stops all watches of owner, waiting like unwatch for a report of any of them being handled.
    // Returns the number of watches removed.
    int unwatchAll(void* owner);

    // Receiving thread only. Waits without time limit for the next item and fills item.
    // 1: an item; -1: the wait failed (poll error other than EINTR), errno tells why.
    // Calling it again also ends the handling of the previous item (see unwatch).
    int receive(EventQueueItem& item);

    // Receiving thread only, when it stops receiving: drops queued events and all watches; later
    // posts and watches return 0 and waiting unwatch calls return.
    void close();

private:
    struct Watch
    {
        void* owner;
        int fd;
    };

    EventQueue(int wakeFd, pthread_t receiver);
    int isWatchedLocked(const Watch& w) const;
    void wake();
    void waitForDeliveryLocked(std::unique_lock<std::mutex>& lk, void* owner, int fd, int anyFd);
    int pollOnce(std::unique_lock<std::mutex>& lk);

    std::mutex mutex;
    std::condition_variable deliveryDone;
    std::deque<EventQueueEvent> events;
    std::vector<Watch> watches;
    // Ready descriptors of the last wait not yet handed out (receiving thread, under mutex).
    std::deque<Watch> ready;
    int eventTurn = 0;  // the last wait is done: the next queued event may go out
    int delivering = 0; // a readiness report was handed out and is being handled
    Watch inDelivery{nullptr, -1};
    int closed = 0;
    const int wakeFd;
    const pthread_t receiver;
};

} // namespace Vn
