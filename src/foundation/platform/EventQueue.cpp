#include "platform/EventQueue.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Vn
{

std::shared_ptr<EventQueue> EventQueue::create()
{
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::shared_ptr<EventQueue>(new EventQueue(fd, pthread_self()));
}

EventQueue::EventQueue(int fd, pthread_t thread) : wakeFd(fd), receiver(thread) {}

EventQueue::~EventQueue()
{
    ::close(wakeFd);
}

void EventQueue::wake()
{
    uint64_t one = 1;
    // Only fails when the counter is about to overflow, and then the receiver is woken anyway.
    ssize_t n = ::write(wakeFd, &one, sizeof one);
    (void)n;
}

int EventQueue::post(const EventQueueEvent& event)
{
    std::lock_guard<std::mutex> lk(mutex);
    if (closed)
        return 0;
    events.push_back(event);
    wake();
    return 1;
}

int EventQueue::isWatchedLocked(const Watch& w) const
{
    for (const Watch& x : watches)
    {
        if (x.owner == w.owner && x.fd == w.fd)
            return 1;
    }
    return 0;
}

int EventQueue::watch(void* owner, int fd)
{
    if (fd < 0 || fcntl(fd, F_GETFD) < 0)
        return 0;
    std::lock_guard<std::mutex> lk(mutex);
    if (closed)
        return 0;
    Watch w{owner, fd};
    if (isWatchedLocked(w))
        return 1;
    watches.push_back(w);
    // The receiver may be waiting in poll() on the old set: make it wait again on the new one.
    wake();
    return 1;
}

void EventQueue::waitForDeliveryLocked(std::unique_lock<std::mutex>& lk, void* owner, int fd, int anyFd)
{
    // The receiver itself is the one handling the report: waiting there would never end.
    if (pthread_equal(pthread_self(), receiver))
        return;
    deliveryDone.wait(
        lk, [&]
        { return closed || !delivering || inDelivery.owner != owner || (!anyFd && inDelivery.fd != fd); });
}

int EventQueue::unwatch(void* owner, int fd)
{
    std::unique_lock<std::mutex> lk(mutex);
    int removed = 0;
    for (size_t i = 0; i < watches.size(); ++i)
    {
        if (watches[i].owner == owner && watches[i].fd == fd)
        {
            watches.erase(watches.begin() + static_cast<long>(i));
            removed = 1;
            break;
        }
    }
    // No wake-up needed: a report of a removed watch is dropped when it comes out of the wait.
    waitForDeliveryLocked(lk, owner, fd, 0);
    return removed;
}

int EventQueue::unwatchAll(void* owner)
{
    std::unique_lock<std::mutex> lk(mutex);
    int removed = 0;
    for (size_t i = 0; i < watches.size();)
    {
        if (watches[i].owner == owner)
        {
            watches.erase(watches.begin() + static_cast<long>(i));
            ++removed;
        }
        else
        {
            ++i;
        }
    }
    waitForDeliveryLocked(lk, owner, -1, 1);
    return removed;
}

int EventQueue::pollOnce(std::unique_lock<std::mutex>& lk)
{
    std::vector<pollfd> fds;
    std::vector<Watch> polled(watches);
    fds.reserve(polled.size() + 1);
    fds.push_back(pollfd{wakeFd, POLLIN, 0});
    for (const Watch& w : polled)
        fds.push_back(pollfd{w.fd, POLLIN, 0});
    // With events waiting, only look which descriptors are ready; otherwise sleep until
    // something is posted, a watch changes or a descriptor becomes ready.
    int timeout = events.empty() ? -1 : 0;

    lk.unlock();
    int r = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout);
    int err = errno;
    lk.lock();
    if (r < 0)
    {
        errno = err;
        return err == EINTR ? 0 : -1;
    }
    if (fds[0].revents & POLLIN)
    {
        uint64_t count;
        ssize_t n = ::read(wakeFd, &count, sizeof count);
        (void)n; // EAGAIN: another wake-up was read already; the deque is what counts
    }
    for (size_t i = 1; i < fds.size(); ++i)
    {
        const Watch& w = polled[i - 1];
        if (fds[i].revents & POLLNVAL)
        {
            for (size_t j = 0; j < watches.size(); ++j)
            {
                if (watches[j].owner == w.owner && watches[j].fd == w.fd)
                {
                    watches.erase(watches.begin() + static_cast<long>(j));
                    break;
                }
            }
        }
        else if (fds[i].revents & (POLLIN | POLLERR | POLLHUP))
        {
            ready.push_back(w);
        }
    }
    eventTurn = 1;
    return 0;
}

int EventQueue::receive(EventQueueItem& item)
{
    std::unique_lock<std::mutex> lk(mutex);
    if (delivering)
    {
        delivering = 0;
        deliveryDone.notify_all();
    }
    for (;;)
    {
        while (!ready.empty())
        {
            Watch w = ready.front();
            ready.pop_front();
            // The watch may have been removed while earlier items were being handled.
            if (!isWatchedLocked(w))
                continue;
            delivering = 1;
            inDelivery = w;
            item.isDescriptor = 1;
            item.owner = w.owner;
            item.fd = w.fd;
            return 1;
        }
        if (eventTurn && !events.empty())
        {
            eventTurn = 0;
            item.isDescriptor = 0;
            item.event = events.front();
            events.pop_front();
            item.owner = nullptr;
            item.fd = -1;
            return 1;
        }
        if (pollOnce(lk) < 0)
            return -1;
    }
}

void EventQueue::close()
{
    std::lock_guard<std::mutex> lk(mutex);
    closed = 1;
    events.clear();
    watches.clear();
    ready.clear();
    delivering = 0;
    deliveryDone.notify_all();
}

} // namespace Vn
