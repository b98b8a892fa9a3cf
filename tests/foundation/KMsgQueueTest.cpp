#include "KMsgQueue.h"
#include "platform/EventQueue.h"

#include "TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Vn;

namespace
{

using SteadyClock = std::chrono::steady_clock;

long elapsedMs(SteadyClock::time_point since)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count());
}

int processThreadCount()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task"))
    {
        while (dirent* e = readdir(dir))
        {
            if (e->d_name[0] != '.')
                ++n;
        }
        closedir(dir);
    }
    return n;
}

KMsgQueueThread* queueThread()
{
    KLockGuard guard(g_KMsgQueueThreadLock);
    return g_KMsgQueueThread;
}

std::vector<void*> registeredHandles()
{
    KLockGuard guard(g_KMsgQueueThreadLock);
    std::vector<void*> handles;
    for (int i = 0; i < g_KMsgQueueListeners.count(); ++i)
        handles.push_back(g_KMsgQueueListeners.get(i));
    return handles;
}

std::shared_ptr<EventQueue> runningQueue()
{
    KLockGuard guard(g_KMsgQueueThreadLock);
    return g_KMsgQueueThread ? g_KMsgQueueThread->getRunLoop() : nullptr;
}

enum CallKind
{
    kCreated,
    kMessage,
    kReady
};

struct Call
{
    CallKind kind;
    void* queueHandle;
    unsigned int message;
    unsigned int param1;
    unsigned int param2;
    int resultOnEntry;
    int fd;
    pthread_t thread;
};

// Records every call the queue thread makes; optional actions run inside the callbacks.
class Listener : public TWndMessageListener
{
public:
    std::function<void(void* queueHandle)> onCreated;
    std::function<void(void* queueHandle, unsigned int message)> onMessage;
    std::function<void(void* queueHandle, int fd)> onReady;

    void OnMessageQueueCreated(void* queueHandle) override
    {
        record(Call{kCreated, queueHandle, 0, 0, 0, 0, -1, pthread_self()});
        if (onCreated)
            onCreated(queueHandle);
    }

    void OnWindowMessage(void* queueHandle, unsigned int message, unsigned int param1, unsigned int param2,
                         int& result) override
    {
        record(Call{kMessage, queueHandle, message, param1, param2, result, -1, pthread_self()});
        result = 99; // must not leak into the next call
        if (onMessage)
            onMessage(queueHandle, message);
    }

    void OnDescriptorReady(void* queueHandle, int fd) override
    {
        record(Call{kReady, queueHandle, 0, 0, 0, 0, fd, pthread_self()});
        if (onReady)
            onReady(queueHandle, fd);
    }

    std::vector<Call> calls(CallKind kind)
    {
        std::lock_guard<std::mutex> lk(mutex);
        std::vector<Call> out;
        for (const Call& c : log)
        {
            if (c.kind == kind)
                out.push_back(c);
        }
        return out;
    }

    size_t count(CallKind kind) { return calls(kind).size(); }

    bool waitFor(CallKind kind, size_t n)
    {
        return waitUntil([&] { return count(kind) >= n; });
    }

    // Messages delivered, in order.
    std::vector<unsigned int> messages()
    {
        std::vector<unsigned int> out;
        for (const Call& c : calls(kMessage))
            out.push_back(c.message);
        return out;
    }

private:
    void record(const Call& c)
    {
        std::lock_guard<std::mutex> lk(mutex);
        log.push_back(c);
    }

    std::mutex mutex;
    std::vector<Call> log;
};

// A pipe whose ends are closed at the end of the scope (unless closed earlier).
struct Pipe
{
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(0, pipe2(fds, O_CLOEXEC | O_NONBLOCK)); }
    ~Pipe()
    {
        for (int fd : fds)
        {
            if (fd >= 0)
                close(fd);
        }
    }
    int readEnd() const { return fds[0]; }
    void put(char c) { EXPECT_EQ(1, write(fds[1], &c, 1)); }
};

void drain(int fd)
{
    char buffer[64];
    while (read(fd, buffer, sizeof buffer) > 0)
    {
    }
}

// Runs body in a forked child (fresh process state, limits that stay there) and returns what it
// returned: a bit mask of failed checks, 0 when all held. The result travels through a pipe, not
// the exit status, which a sanitizer may overwrite with its own. -1: the child did not end within
// 30 s and was killed; -2: no child; -3: the child ended without a result.
int runInChild(const std::function<int()>& body)
{
    int result[2];
    if (pipe2(result, O_CLOEXEC) != 0)
        return -2;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
    {
        close(result[0]);
        int bits = body();
        ssize_t n = write(result[1], &bits, sizeof bits);
        _exit(n == sizeof bits ? 0 : 1);
    }
    close(result[1]);
    if (pid < 0)
    {
        close(result[0]);
        return -2;
    }
    int status = 0;
    SteadyClock::time_point start = SteadyClock::now();
    while (waitpid(pid, &status, WNOHANG) == 0)
    {
        if (elapsedMs(start) > 30000)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(result[0]);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int bits = -3;
    if (read(result[0], &bits, sizeof bits) != sizeof bits)
        bits = -3;
    close(result[0]);
    return bits;
}

// Each test starts without a queue thread and must end without one; listeners live in the fixture
// so that they outlive whatever a failed test leaves queued for them.
class KMsgQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(nullptr, queueThread());
        ASSERT_TRUE(registeredHandles().empty());
        // A sanitizer may start a helper thread of its own with the first thread created; let
        // that happen before counting.
        std::thread([] {}).join();
        threadsBefore = processThreadCount();
    }

    void TearDown() override
    {
        for (void* queueHandle : registeredHandles())
        {
            ADD_FAILURE() << "handle left registered";
            DetachQueueListener(queueHandle);
        }
        EXPECT_EQ(nullptr, queueThread());
        EXPECT_TRUE(waitUntil([&] { return processThreadCount() <= threadsBefore; }))
            << "a queue thread is still running";
    }

    Listener& makeListener()
    {
        listeners.push_back(std::make_unique<Listener>());
        return *listeners.back();
    }

    // Allocates a handle for l and waits for its OnMessageQueueCreated.
    void* allocate(Listener& l)
    {
        void* queueHandle = AttachQueueListener(&l, "test");
        EXPECT_EQ(static_cast<void*>(&l), queueHandle);
        EXPECT_TRUE(l.waitFor(kCreated, 1));
        return queueHandle;
    }

    // Posts a message to l and waits until it has arrived: everything the queue thread had to do
    // before it is done.
    void barrier(Listener& l)
    {
        size_t before = l.count(kMessage);
        ASSERT_EQ(1, KMsgQueue_Post(&l, 0xBA, 0, 0));
        ASSERT_TRUE(l.waitFor(kMessage, before + 1));
    }

    int threadsBefore = 0;
    std::deque<std::unique_ptr<Listener>> listeners;
};

TEST_F(KMsgQueueTest, FirstAllocationStartsTheThreadAndTheLastDestroyStopsIt)
{
    Listener& a = makeListener();
    Listener& b = makeListener();

    void* ha = AttachQueueListener(&a, "first");
    EXPECT_EQ(static_cast<void*>(&a), ha);
    KMsgQueueThread* thread = queueThread();
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(1, thread->isInRunLoop());
    EXPECT_STREQ("KMsgQueue Thread", thread->GetName().c_str());
    ASSERT_TRUE(a.waitFor(kCreated, 1));
    Call created = a.calls(kCreated)[0];
    EXPECT_EQ(ha, created.queueHandle);
    EXPECT_FALSE(pthread_equal(pthread_self(), created.thread));

    // The second handle shares the thread and gets its own creation call.
    void* hb = AttachQueueListener(&b);
    EXPECT_EQ(static_cast<void*>(&b), hb);
    EXPECT_EQ(thread, queueThread());
    ASSERT_TRUE(b.waitFor(kCreated, 1));
    EXPECT_EQ(hb, b.calls(kCreated)[0].queueHandle);
    EXPECT_TRUE(pthread_equal(created.thread, b.calls(kCreated)[0].thread));
    EXPECT_EQ(1u, a.count(kCreated));
    EXPECT_EQ((std::vector<void*>{ha, hb}), registeredHandles());

    DetachQueueListener(ha);
    EXPECT_EQ(thread, queueThread());

    // The quit event wakes the idle loop, so the thread ends in an orderly way and closes its
    // queue. Without it, the stop would be forced after half a second, cancelling the thread in
    // its wait with the queue left open.
    std::shared_ptr<EventQueue> queue = runningQueue();
    ASSERT_NE(nullptr, queue);
    DetachQueueListener(hb);
    EXPECT_EQ(nullptr, queueThread());
    EXPECT_EQ(0, queue->post(EventQueueEvent()));

    // A later allocation starts a fresh thread.
    Listener& c = makeListener();
    void* hc = allocate(c);
    ASSERT_NE(nullptr, queueThread());
    EXPECT_EQ(1, KMsgQueue_Post(hc, 7, 0, 0));
    EXPECT_TRUE(c.waitFor(kMessage, 1));
    DetachQueueListener(hc);
    EXPECT_EQ(nullptr, queueThread());
}

TEST_F(KMsgQueueTest, MessagesArriveInPostingOrderWithTheirParameters)
{
    Listener& a = makeListener();
    Listener& b = makeListener();
    void* ha = allocate(a);
    void* hb = allocate(b);
    pthread_t queueThreadId = a.calls(kCreated)[0].thread;

    struct Posted
    {
        Listener* to;
        unsigned int message, param1, param2;
    };
    const Posted posted[] = {
        {&a, 1, 10, 100}, {&b, 2, 20, 200}, {&a, 3, 0xFFFFFFFFu, 0}, {&b, 0, 0, 0xFFFFFFFFu}, {&a, 4, 5, 6},
    };
    for (const Posted& p : posted)
        EXPECT_EQ(1, KMsgQueue_Post(p.to, p.message, p.param1, p.param2));

    ASSERT_TRUE(a.waitFor(kMessage, 3));
    ASSERT_TRUE(b.waitFor(kMessage, 2));
    std::vector<Call> got[2] = {a.calls(kMessage), b.calls(kMessage)};
    size_t next[2] = {0, 0};
    for (const Posted& p : posted)
    {
        int i = p.to == &a ? 0 : 1;
        const Call& c = got[i][next[i]++];
        EXPECT_EQ(static_cast<void*>(p.to), c.queueHandle);
        EXPECT_EQ(p.message, c.message);
        EXPECT_EQ(p.param1, c.param1);
        EXPECT_EQ(p.param2, c.param2);
        EXPECT_EQ(0, c.resultOnEntry);
        EXPECT_TRUE(pthread_equal(queueThreadId, c.thread));
    }
    EXPECT_EQ(3u, got[0].size());
    EXPECT_EQ(2u, got[1].size());

    DetachQueueListener(ha);
    DetachQueueListener(hb);
}

TEST_F(KMsgQueueTest, RefusedCallsChangeNothing)
{
    Listener& a = makeListener();
    Listener& b = makeListener();
    Listener stranger;

    // Without a thread.
    EXPECT_EQ(0, KMsgQueue_Post(&a, 1, 2, 3));
    DetachQueueListener(nullptr);
    DetachQueueListener(&stranger);
    EXPECT_EQ(nullptr, AttachQueueListener(nullptr, "none"));
    EXPECT_EQ(nullptr, queueThread());
    EXPECT_TRUE(registeredHandles().empty());

    // With a thread.
    void* ha = allocate(a);
    void* hb = allocate(b);
    KMsgQueueThread* thread = queueThread();
    EXPECT_EQ(0, KMsgQueue_Post(nullptr, 1, 2, 3));
    DetachQueueListener(nullptr);
    DetachQueueListener(&stranger);
    EXPECT_EQ(thread, queueThread());
    EXPECT_EQ((std::vector<void*>{ha, hb}), registeredHandles());

    // Giving a handle back twice does not count as giving back another one.
    DetachQueueListener(ha);
    DetachQueueListener(ha);
    EXPECT_EQ(thread, queueThread());
    EXPECT_EQ((std::vector<void*>{hb}), registeredHandles());
    barrier(b);

    DetachQueueListener(hb);
    EXPECT_EQ(0u, stranger.count(kCreated) + stranger.count(kMessage));
}

TEST_F(KMsgQueueTest, LastDestroyFromInsideACallbackEndsTheThreadAfterIt)
{
    Listener& a = makeListener();
    a.onMessage = [](void* queueHandle, unsigned int message)
    {
        if (message == 1)
            DetachQueueListener(queueHandle);
    };
    void* ha = allocate(a);
    std::weak_ptr<EventQueue> queue = runningQueue();
    ASSERT_FALSE(queue.expired());

    EXPECT_EQ(1, KMsgQueue_Post(ha, 1, 0, 0));
    KMsgQueue_Post(ha, 2, 0, 0); // refused or queued: either way the loop has ended before it
    ASSERT_TRUE(a.waitFor(kMessage, 1));
    EXPECT_TRUE(waitUntil([&] { return queueThread() == nullptr; }));
    EXPECT_TRUE(registeredHandles().empty());
    // The loop ends by itself and lets its queue go; the thread deletes itself (a leak would show
    // in the sanitizer build).
    EXPECT_TRUE(waitUntil([&] { return queue.expired(); }));
    EXPECT_TRUE(waitUntil([&] { return processThreadCount() <= threadsBefore; }));
    EXPECT_EQ(std::vector<unsigned int>{1}, a.messages());

    Listener& b = makeListener();
    void* hb = allocate(b);
    EXPECT_NE(nullptr, queueThread());
    DetachQueueListener(hb);
}

TEST_F(KMsgQueueTest, ThreadThatCannotCreateItsQueueLeavesNothingRegistered)
{
    // Without free file descriptors the queue's wake-up descriptor cannot be made.
    int failed = runInChild(
        []
        {
            Listener l;
            // One full cycle first: the sanitizer runtimes need descriptors of their own the first
            // time they check an object of a new type, so every type of the start path is seen
            // while descriptors are still free.
            Listener warm;
            DetachQueueListener(AttachQueueListener(&warm, "warm-up"));
            rlimit saved;
            getrlimit(RLIMIT_NOFILE, &saved);
            rlimit none = saved;
            none.rlim_cur = 0;
            setrlimit(RLIMIT_NOFILE, &none);
            int bits = 0;
            if (AttachQueueListener(&l, "no fds") != nullptr)
                bits |= 1;
            if (queueThread() != nullptr || !registeredHandles().empty())
                bits |= 2;
            setrlimit(RLIMIT_NOFILE, &saved);
            // Nothing is left behind that keeps the next allocation from working.
            void* queueHandle = AttachQueueListener(&l, "fds again");
            if (queueHandle != &l || !l.waitFor(kCreated, 1))
                bits |= 4;
            DetachQueueListener(queueHandle);
            if (queueThread() != nullptr || l.count(kCreated) != 1)
                bits |= 8;
            return bits;
        });
    EXPECT_EQ(0, failed);
}

TEST_F(KMsgQueueTest, FailingWaitEndsTheLoopAndTheNextAllocationReplacesTheThread)
{
    // poll() refuses more descriptors than RLIMIT_NOFILE allows: watching a second one with the
    // limit lowered to 1 makes the loop's next wait fail.
    int failed = runInChild(
        []
        {
            Listener a;
            Listener b;
            int bits = 0;
            void* ha = AttachQueueListener(&a, "a");
            if (ha != &a || !a.waitFor(kCreated, 1))
                return 1;
            KMsgQueueThread* first = queueThread();
            int fds[2];
            if (pipe(fds) != 0)
                return 2;
            rlimit saved;
            getrlimit(RLIMIT_NOFILE, &saved);
            rlimit one = saved;
            one.rlim_cur = 1;
            setrlimit(RLIMIT_NOFILE, &one);
            KMsgQueue_WatchDescriptor(ha, fds[0]);
            if (!waitUntil([&] { return !first->isActive(); }))
                bits |= 4;
            if (KMsgQueue_Post(ha, 1, 0, 0) != 0)
                bits |= 8;
            setrlimit(RLIMIT_NOFILE, &saved);

            void* hb = AttachQueueListener(&b, "b");
            if (hb != &b || !b.waitFor(kCreated, 1) || KMsgQueue_Post(hb, 2, 0, 0) != 1 ||
                !b.waitFor(kMessage, 1))
                bits |= 16;
            DetachQueueListener(ha);
            DetachQueueListener(hb);
            if (queueThread() != nullptr || a.count(kMessage) != 0)
                bits |= 32;
            close(fds[0]);
            close(fds[1]);
            return bits;
        });
    EXPECT_EQ(0, failed);
}

TEST_F(KMsgQueueTest, DescriptorWatchedFromTheCreationCallbackReportsUntilUnwatched)
{
    Pipe p;
    Listener& a = makeListener();
    std::atomic<int> watched{-1};
    a.onCreated = [&](void* queueHandle) { watched = KMsgQueue_WatchDescriptor(queueHandle, p.readEnd()); };
    a.onReady = [](void*, int fd) { drain(fd); };
    void* ha = allocate(a);
    ASSERT_TRUE(waitUntil([&] { return watched.load() != -1; }));
    EXPECT_EQ(1, watched.load());
    pthread_t queueThreadId = a.calls(kCreated)[0].thread;

    for (size_t n = 1; n <= 2; ++n)
    {
        p.put('x');
        ASSERT_TRUE(a.waitFor(kReady, n));
        Call c = a.calls(kReady).back();
        EXPECT_EQ(ha, c.queueHandle);
        EXPECT_EQ(p.readEnd(), c.fd);
        EXPECT_TRUE(pthread_equal(queueThreadId, c.thread));
        barrier(a); // the report has read the byte before the next one is written
    }

    EXPECT_EQ(1, KMsgQueue_UnwatchDescriptor(ha, p.readEnd()));
    EXPECT_EQ(0, KMsgQueue_UnwatchDescriptor(ha, p.readEnd()));
    p.put('y');
    barrier(a);
    EXPECT_EQ(2u, a.count(kReady));

    DetachQueueListener(ha);
}

TEST_F(KMsgQueueTest, WatchFromAnotherThreadWakesTheWaitingLoop)
{
    Pipe p;
    Listener& a = makeListener();
    a.onReady = [](void*, int fd) { drain(fd); };
    void* ha = allocate(a);

    // The loop is idle in its wait; nothing but the watch itself may wake it.
    EXPECT_EQ(1, KMsgQueue_WatchDescriptor(ha, p.readEnd()));
    p.put('x');
    EXPECT_TRUE(a.waitFor(kReady, 1));

    DetachQueueListener(ha);
}

TEST_F(KMsgQueueTest, WatchRefusesWhatItCannotWatch)
{
    Pipe p;
    Listener& a = makeListener();
    Listener stranger;

    EXPECT_EQ(0, KMsgQueue_WatchDescriptor(&a, p.readEnd())) << "no thread";
    void* ha = allocate(a);
    // Closed after the thread made its own descriptors, so that none of them reuses the number.
    Pipe gone;
    int closedFd = gone.fds[0];
    close(gone.fds[0]);
    gone.fds[0] = -1;

    struct Case
    {
        const char* what;
        void* queueHandle;
        int fd;
        int expected;
    };
    const Case cases[] = {
        {"null handle", nullptr, p.readEnd(), 0}, {"handle never given out", &stranger, p.readEnd(), 0},
        {"negative descriptor", ha, -1, 0},       {"closed descriptor", ha, closedFd, 0},
        {"open descriptor", ha, p.readEnd(), 1},  {"the same again", ha, p.readEnd(), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, KMsgQueue_WatchDescriptor(c.queueHandle, c.fd)) << c.what;

    // Watching twice made one watch.
    EXPECT_EQ(1, KMsgQueue_UnwatchDescriptor(ha, p.readEnd()));
    EXPECT_EQ(0, KMsgQueue_UnwatchDescriptor(ha, p.readEnd()));
    EXPECT_EQ(0, KMsgQueue_UnwatchDescriptor(nullptr, p.readEnd()));

    DetachQueueListener(ha);
    EXPECT_EQ(0, KMsgQueue_UnwatchDescriptor(ha, p.readEnd())) << "no thread";
}

TEST_F(KMsgQueueTest, DetachQueueListenerDropsTheHandlesWatches)
{
    Pipe p;
    Listener& a = makeListener();
    Listener& b = makeListener();
    void* ha = allocate(a);
    void* hb = allocate(b);
    ASSERT_EQ(1, KMsgQueue_WatchDescriptor(ha, p.readEnd()));

    DetachQueueListener(ha);
    p.put('x');
    barrier(b);
    EXPECT_EQ(0u, a.count(kReady));
    EXPECT_EQ(0, KMsgQueue_UnwatchDescriptor(ha, p.readEnd()));

    DetachQueueListener(hb);
}

TEST_F(KMsgQueueTest, ReadyDescriptorAndMessagesTakeTurns)
{
    // The listener never reads: the descriptor stays ready and is reported after every wait, yet
    // messages still get through.
    Pipe p;
    Listener& a = makeListener();
    void* ha = allocate(a);
    ASSERT_EQ(1, KMsgQueue_WatchDescriptor(ha, p.readEnd()));
    p.put('x');
    ASSERT_TRUE(a.waitFor(kReady, 3));

    for (unsigned int m = 1; m <= 3; ++m)
        EXPECT_EQ(1, KMsgQueue_Post(ha, m, 0, 0));
    EXPECT_TRUE(a.waitFor(kMessage, 3));
    EXPECT_EQ((std::vector<unsigned int>{1, 2, 3}), a.messages());

    EXPECT_EQ(1, KMsgQueue_UnwatchDescriptor(ha, p.readEnd()));
    DetachQueueListener(ha);
}

TEST_F(KMsgQueueTest, GivingUpAWatchWaitsForItsRunningReport)
{
    // After Unwatch or DetachQueueListener returns on another thread, the listener may close the
    // descriptor or go away: a report that was running must have finished by then.
    const struct
    {
        const char* how;
        int destroy;
    } cases[] = {{"UnwatchDescriptor", 0}, {"DetachQueueListener", 1}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        Pipe p;
        Listener& a = makeListener();
        Listener& keeper = makeListener(); // keeps the thread running after a's DetachQueueListener
        std::mutex gateMutex;
        std::condition_variable gateChanged;
        bool entered = false;
        bool open = false;
        std::atomic<int> finished{0};
        a.onReady = [&](void*, int fd)
        {
            std::unique_lock<std::mutex> lk(gateMutex);
            entered = true;
            gateChanged.notify_all();
            gateChanged.wait(lk, [&] { return open; });
            drain(fd);
            finished = 1;
        };
        void* ha = allocate(a);
        void* hk = allocate(keeper);
        ASSERT_EQ(1, KMsgQueue_WatchDescriptor(ha, p.readEnd()));
        p.put('x');
        {
            std::unique_lock<std::mutex> lk(gateMutex);
            ASSERT_TRUE(gateChanged.wait_for(lk, std::chrono::seconds(10), [&] { return entered; }));
        }

        std::atomic<int> returned{0};
        std::atomic<int> finishedWhenReturned{-1};
        std::thread giver(
            [&]
            {
                if (c.destroy)
                    DetachQueueListener(ha);
                else
                    KMsgQueue_UnwatchDescriptor(ha, p.readEnd());
                finishedWhenReturned = finished.load();
                returned = 1;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(0, returned.load());
        {
            std::lock_guard<std::mutex> lk(gateMutex);
            open = true;
            gateChanged.notify_all();
        }
        giver.join();
        EXPECT_EQ(1, finishedWhenReturned.load());

        if (!c.destroy)
            DetachQueueListener(ha);
        DetachQueueListener(hk);
    }
}

TEST_F(KMsgQueueTest, DescriptorClosedWhileWatchedIsDropped)
{
    Pipe p;
    Listener& a = makeListener();
    void* ha = allocate(a);
    int fd = p.readEnd();
    ASSERT_EQ(1, KMsgQueue_WatchDescriptor(ha, fd));

    close(fd);
    p.fds[0] = -1;
    // Two round trips: the first may end a wait that began before the close.
    barrier(a);
    barrier(a);
    EXPECT_EQ(0u, a.count(kReady));
    EXPECT_EQ(0, KMsgQueue_UnwatchDescriptor(ha, fd));

    DetachQueueListener(ha);
}

std::vector<int> g_attentionRequests;

TEST(KMsgQueueAttention, RequestGoesToTheInstalledHandlerOnly)
{
    g_attentionRequests.clear();
    bounceApplicationIcon(true); // no handler: nothing to call

    AttentionRequestHandler previous =
        SetAttentionRequestHandler([](bool critical) { g_attentionRequests.push_back(critical ? 1 : 0); });
    EXPECT_EQ(nullptr, previous);
    bounceApplicationIcon(true);
    bounceApplicationIcon(false);
    EXPECT_EQ((std::vector<int>{1, 0}), g_attentionRequests);

    EXPECT_NE(nullptr, SetAttentionRequestHandler(nullptr));
    bounceApplicationIcon(true);
    EXPECT_EQ((std::vector<int>{1, 0}), g_attentionRequests);
}

} // namespace
