// A soak of the hot-plug path on the real kernel sequencer: the output port the manager has open
// goes away and comes back many times (TORVEX_SOAK_CYCLES, 100 unless set) while the editor's send
// path (SendMessageAllDevs) keeps sending 690-byte dumps, each with a payload of its own. Every
// send must either arrive whole and unchanged or be reported as failed; the manager must reopen
// the port after each return; descriptors, threads and resident memory must not grow.
//
// The port belongs to vm_soak_receiver (receiver/SoakReceiver.cpp), a process of its own that the
// harness puts beside this program (--with): it deletes its port before it stops reading, so what
// the kernel accepted for it always reaches the test. A virtual raw MIDI card cannot serve here:
// its sequencer port outlives the reader of its raw MIDI device by design, and the kernel drops
// the bytes sent in between while telling the sender they went out.
//
// CTest runs it as vm_hotplug_soak (about 2 s per cycle in the emulated machine). Alone, from the
// source folder:
//   tests/vm/run-vm-tests.sh --timeout 600 --with build/tests/vm/vm_soak_receiver
//       build/tests/vm/midi_vm_tests --gtest_filter='HotPlugSoak*'

#include "../midi/MidiManagerTestSupport.h"
#include "../midi/MidiTestSupport.h"

#include "AlsaMidiService.h"
#include "KTime.h"
#include "MIDIDevChangeNotifier.h"
#include "MidiServicePorts.h"
#include "TestMessageLoop.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SanitizerBuild.h"

#ifdef TORVEX_TEST_ASAN
// The sanitizer's runtime gives it; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

extern char** environ;

namespace Vn
{
namespace
{

using Bytes = std::vector<unsigned char>;

constexpr int kDumpSize = 690;
constexpr int kDefaultCycles = 100;
const char* const kReceiverClient = "Soak Receiver";
const char* const kReceiverPort = "Soak In";
// The manager's name of the receiver's port: the client's name as model, then the port's.
const char* const kReceiverDisplayName = "Soak Receiver : Soak In";

// How long one step may take before the soak counts it as hung. A removal or arrival is noticed
// 600 ms after the sequencer's last announcement; the emulated machine is slow and shared.
constexpr int kChangeTimeoutMs = 8000;
constexpr int kReceiverExitTimeoutMs = 5000;
// How long a send whose port went may still be on its way before it counts as failed.
constexpr int kDeliverySettleMs = 3000;
// A send that does not return within this counts as hung (the service's own waits for room in the
// kernel end after 2 s each).
constexpr double kSendLimitMs = 5000.0;
// The watchdog stops the program when nothing moves for this long, naming the step.
constexpr int kStallLimitMs = 30000;
// Between sends to a closed port (which return at once) a short pause; to an open port, a send
// starts only once the previous one's bytes have left at wire speed, so that each leaves at once,
// as the editor's single dump does. A send paced behind an earlier one waits on the service's
// queue instead, and what still waits there when the port goes is dropped by the kernel without
// a word to the sender, who was told it was accepted: that path cannot meet this soak's rule.
constexpr std::uint64_t kClosedSpacingNanos = 100000000ull;
constexpr std::uint64_t kPaceMarginNanos = 2000000ull;
// How much resident memory may grow from the end of the warm-up (the first tenth of the cycles) to
// the last cycle. Resident memory moves in 4 kB pages, and glibc's allocator grows a heap in steps
// of at least 128 kB (its top pad) and gives memory back only above its trim threshold, so
// fragmentation alone can add one such step without any leak. Twice that still shows a leak of
// 2.9 kB per cycle over 90 cycles. The warm-up is left out because on a busy machine resident
// memory can grow once in the first cycles (seen: 5,020 to 7,052 kB by cycle 10, then the same to
// cycle 100) and stay flat from then on; a leak grows with every cycle.
// Under AddressSanitizer resident memory holds the sanitizer's own growing tables as well (the
// shadow of each newly touched heap page, the stack traces of the allocations, its allocator's
// regions per size): there the bound applies to the bytes the program has allocated and not freed,
// as the sanitizer's allocator counts them.
constexpr long kRssToleranceKb = 256;

double millisSince(std::uint64_t start)
{
    return (double)(getHighResolutionTime() - start) / 1e6;
}

// The dump of send number id: a 690-byte system exclusive message (non-commercial id 0x7D) that
// carries id in its first three data bytes and a pattern of its own after them.
Bytes dumpFor(std::uint32_t id)
{
    Bytes b((size_t)kDumpSize);
    b[0] = 0xF0;
    b[1] = 0x7D;
    b[2] = (unsigned char)((id >> 14) & 0x7F);
    b[3] = (unsigned char)((id >> 7) & 0x7F);
    b[4] = (unsigned char)(id & 0x7F);
    for (size_t i = 5; i + 1 < b.size(); i++)
        b[i] = (unsigned char)((id * 37u + i * 11u + (i >> 7)) & 0x7F);
    b.back() = 0xF7;
    return b;
}

std::uint32_t idOf(const unsigned char* b)
{
    return ((std::uint32_t)b[2] << 14) | ((std::uint32_t)b[3] << 7) | b[4];
}

int soakCycles()
{
    const char* text = std::getenv("TORVEX_SOAK_CYCLES");
    if (text == nullptr || *text == '\0')
        return kDefaultCycles;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return (*end == '\0' && n >= 1 && n <= 100000) ? (int)n : -1;
}

// The process's open descriptors, threads and resident memory.
struct Figures
{
    int fds = 0;
    int threads = 0;
    long rssKb = 0;
    long heapKb = -1; // allocated and not freed; known under AddressSanitizer only
};

Figures readFigures()
{
    Figures f;
    if (DIR* dir = ::opendir("/proc/self/fd"))
    {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                f.fds++;
        ::closedir(dir);
        f.fds--; // the listing's own descriptor
    }
#ifdef TORVEX_TEST_ASAN
    f.heapKb = (long)(__sanitizer_get_current_allocated_bytes() / 1024);
#endif
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        if (key == "Threads:")
            status >> f.threads;
        else if (key == "VmRSS:")
            status >> f.rssKb;
        std::string rest;
        std::getline(status, rest);
    }
    return f;
}

// This program's folder, where the harness puts the programs given with --with.
std::string ownFolder()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    std::string s(path);
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

// One run of vm_soak_receiver: its standard input unplugs it, its standard output brings what
// arrived, read without blocking while the test pumps its loop.
class ReceiverProcess
{
public:
    ~ReceiverProcess()
    {
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        closeFd(toChild);
        closeFd(fromChild);
    }

    // Empty on success, else why it could not start.
    std::string start(const std::string& program)
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return std::string("pipe: ") + std::strerror(errno);
        if (::pipe2(out, O_CLOEXEC) != 0)
        {
            ::close(in[0]);
            ::close(in[1]);
            return std::string("pipe: ") + std::strerror(errno);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(kReceiverClient),
                                const_cast<char*>(kReceiverPort), nullptr};
        const int err = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toChild = in[1];
        fromChild = out[0];
        ::fcntl(fromChild, F_SETFL, ::fcntl(fromChild, F_GETFL) | O_NONBLOCK);
        if (err != 0)
        {
            pid = -1;
            return program + ": " + std::strerror(err);
        }
        return std::string();
    }

    // Reads what the receiver has written so far and notes its exit; true once it has exited and
    // all its output is read.
    bool poll()
    {
        unsigned char buffer[4096];
        while (fromChild >= 0)
        {
            const ssize_t n = ::read(fromChild, buffer, sizeof buffer);
            if (n > 0)
                received.insert(received.end(), buffer, buffer + n);
            else if (n == 0)
                closeFd(fromChild);
            else if (errno != EINTR)
                break;
        }
        if (pid > 0)
        {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return pid < 0 && fromChild < 0;
    }

    void unplug()
    {
        const char quit = 'q';
        ssize_t written = ::write(toChild, &quit, 1);
        (void)written; // a receiver that has gone already is noticed by poll
        closeFd(toChild);
    }

    pid_t pid = -1;
    int exitStatus = -1;
    Bytes received;

private:
    static void closeFd(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int toChild = -1;
    int fromChild = -1;
};

// Stops the program with a message naming the step when the soak makes no progress: a send or a
// wait that never returns must not end as a silent time-out of the machine.
class StallWatchdog
{
public:
    StallWatchdog() : lastMove(getHighResolutionTime()), thread([this] { run(); }) {}
    ~StallWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }

    void moved(const char* step, int cycle)
    {
        where.store(step);
        cycleNow.store(cycle);
        lastMove.store(getHighResolutionTime());
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop; }))
        {
            if (millisSince(lastMove.load()) > kStallLimitMs)
            {
                std::fprintf(stderr,
                             "hot-plug soak: no progress for %d s in cycle %d at \"%s\": hung; stopping\n",
                             kStallLimitMs / 1000, cycleNow.load(), where.load());
                std::fflush(nullptr);
                std::abort();
            }
        }
    }

    std::atomic<const char*> where{"start"};
    std::atomic<int> cycleNow{0};
    std::atomic<std::uint64_t> lastMove;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

enum class Phase
{
    Before,     // the port is there and open
    Unplugging, // from the receiver's unplugging until the manager has noticed
    Absent,     // gone, noticed, nothing plugged
    Plugging,   // from the receiver's start until the manager has reopened the port
    After,      // reopened
};

const char* phaseName(Phase p)
{
    switch (p)
    {
    case Phase::Before:
        return "before the removal";
    case Phase::Unplugging:
        return "during the removal";
    case Phase::Absent:
        return "while the port is gone";
    case Phase::Plugging:
        return "during the return";
    case Phase::After:
        return "after the return";
    }
    return "?";
}

// A send and what became of it: result 1 once its receipt says delivered, 0 when the send was
// refused or its receipt says lost; pending while its bytes may still be on their way.
struct SendRecord
{
    std::uint32_t id;
    Phase phase;
    int result;
    MidiSendReceipt receipt;
    bool pending;
};

class HotPlugSoak : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::access("/dev/snd/seq", F_OK) != 0)
            GTEST_SKIP() << "no ALSA sequencer here: this soak runs in the test machine";
        receiverProgram = ownFolder() + "/vm_soak_receiver";
        if (::access(receiverProgram.c_str(), X_OK) != 0)
            GTEST_SKIP() << receiverProgram << " is not here: run the harness with --with <vm_soak_receiver>";
        ASSERT_NE(nullptr, dynamic_cast<AlsaMidiService*>(&GetMidiService()))
            << "the program's default MIDI service must be the ALSA service";
        MidiManagerTestAccess::destroy();
        MidiServiceFactoryTestAccess::reset();
        manager = MidiManager::instance();
        ASSERT_NE(nullptr, manager->GetFactory(kMidiFactoryTypeService));
        manager->SetSuspended(0);
    }

    void TearDown() override
    {
        receiver.reset();
        if (manager != nullptr)
        {
            MidiManagerTestAccess::destroy();
            MidiServiceFactoryTestAccess::reset();
        }
    }

    TMidiServiceOutput* output()
    {
        if (index < 0)
            return nullptr;
        return dynamic_cast<TMidiServiceOutput*>(manager->GetMidiOutputByIndex(index));
    }

    // Whether the next send may start: the previous one's bytes have left (open port), or a short
    // pause has passed (closed port, where a send returns at once).
    bool sendDue()
    {
        const std::uint64_t now = getHighResolutionTime();
        if (now < lastSendAt + kClosedSpacingNanos)
            return false;
        TMidiServiceOutput* out = output();
        return out == nullptr || now > out->nextSendTime + kPaceMarginNanos;
    }

    // Pumps the message loop, reading the receiver's output, until cond holds or timeoutMs pass.
    bool pumpUntil(const std::function<bool()>& cond, int timeoutMs)
    {
        return loop.runUntil(
                   [&]
                   {
                       if (receiver)
                           receiver->poll();
                       resolveDeliveries();
                       return cond();
                   },
                   timeoutMs) != 0;
    }

    // Asks the manager what became of the sends still pending. A send counts as sent only once
    // its receipt says delivered (its last byte left while the port was there all along), as the
    // editor reports it; lost counts as a failure.
    void resolveDeliveries()
    {
        for (SendRecord& s : sends)
        {
            if (!s.pending)
                continue;
            const MidiDelivery d = manager->DeliveryOf(s.receipt);
            if (d == MidiDelivery::Pending)
                continue;
            s.pending = false;
            s.result = d == MidiDelivery::Delivered ? 1 : 0;
            if (s.result == 0)
                reportedFailed++;
        }
    }

    // Waits (at most timeoutMs) until no send is pending; one still pending then counts as failed.
    void settleDeliveries(int timeoutMs)
    {
        auto anyPending = [&]
        { return std::any_of(sends.begin(), sends.end(), [](const SendRecord& s) { return s.pending; }); };
        pumpUntil([&] { return !anyPending(); }, timeoutMs);
        for (SendRecord& s : sends)
            if (s.pending)
            {
                s.pending = false;
                s.result = 0;
                reportedFailed++;
            }
    }

    // One dump through the editor's send path; the result is recorded for the receiver of the
    // moment, or must be a failure when there is none.
    ::testing::AssertionResult sendOne(Phase phase)
    {
        watchdog.moved(phaseName(phase), cycle);
        const std::uint32_t id = nextId++;
        Bytes dump = dumpFor(id);
        const std::uint64_t start = getHighResolutionTime();
        MidiSendReceipt receipt;
        const int result = manager->SendMessageAllDevs(dump.data(), (int)dump.size(), &receipt);
        const double ms = millisSince(start);
        lastSendAt = getHighResolutionTime();
        watchdog.moved(phaseName(phase), cycle);
        sendsMade++;
        phaseSends[(int)phase]++;
        maxSendMs = std::max(maxSendMs, ms);
        if (result == 0)
            reportedFailed++;
        if (ms > kSendLimitMs)
            return ::testing::AssertionFailure() << "cycle " << cycle << ": send " << id << " "
                                                 << phaseName(phase) << " took " << ms << " ms";
        const bool receiving = receiver && receiver->pid > 0;
        if (!receiving && result != 0)
            return ::testing::AssertionFailure()
                   << "cycle " << cycle << ": send " << id << " " << phaseName(phase)
                   << " reported success with no receiver running";
        if (receiving)
            sends.push_back(SendRecord{id, phase, result, receipt, result != 0});
        lastResult = result;
        return ::testing::AssertionSuccess();
    }

    // Sends whenever one is due while pumping, until done holds; a failure names what was
    // awaited when timeoutMs pass first.
    ::testing::AssertionResult sendUntil(Phase phase, const std::function<bool()>& done, int timeoutMs,
                                         const char* awaited)
    {
        const std::uint64_t start = getHighResolutionTime();
        for (;;)
        {
            if (receiver)
                receiver->poll();
            if (done())
                return ::testing::AssertionSuccess();
            const double left = timeoutMs - millisSince(start);
            if (left <= 0)
                return ::testing::AssertionFailure() << "cycle " << cycle << ": " << awaited
                                                     << " did not happen within " << timeoutMs << " ms";
            if (sendDue())
            {
                ::testing::AssertionResult sent = sendOne(phase);
                if (!sent)
                    return sent;
            }
            pumpUntil([&] { return done() || sendDue(); }, std::max(1, (int)left));
        }
    }

    ::testing::AssertionResult startReceiver()
    {
        receiver.reset(new ReceiverProcess);
        const std::string error = receiver->start(receiverProgram);
        if (!error.empty())
            return ::testing::AssertionFailure()
                   << "cycle " << cycle << ": cannot start the receiver: " << error;
        return ::testing::AssertionSuccess();
    }

    // Checks what the receiver that has just ended got against the sends made while it ran: a send
    // reported as accepted arrived exactly once, whole and unchanged, in order; a send reported as
    // failed arrived whole, in part or not at all; nothing else arrived.
    ::testing::AssertionResult checkReceived()
    {
        if (receiver->exitStatus != 0)
            return ::testing::AssertionFailure()
                   << "cycle " << cycle << ": the receiver ended with status " << receiver->exitStatus;
        settleDeliveries(kDeliverySettleMs);
        const Bytes& got = receiver->received;
        enum Arrival
        {
            Whole,
            Partial
        };
        std::map<std::uint32_t, Arrival> arrived;
        std::uint32_t lastId = 0;
        bool any = false;
        size_t pos = 0;
        while (pos < got.size())
        {
            if (got[pos] != 0xF0)
                return ::testing::AssertionFailure() << "cycle " << cycle << ": byte " << (int)got[pos]
                                                     << " outside any message at offset " << pos;
            size_t end = pos + 1;
            while (end < got.size() && got[end] != 0xF7 && got[end] != 0xF0)
                end++;
            const bool closed = end < got.size() && got[end] == 0xF7;
            if (closed)
                end++;
            const size_t length = end - pos;
            if (length < 5)
                return ::testing::AssertionFailure() << "cycle " << cycle << ": a piece of " << length
                                                     << " bytes at offset " << pos << " names no send";
            const std::uint32_t id = idOf(&got[pos]);
            const Bytes expected = dumpFor(id);
            if (id >= nextId || length > expected.size() || (closed && length != expected.size()) ||
                !std::equal(got.begin() + (long)pos, got.begin() + (long)end, expected.begin()))
            {
                // Where the piece leaves the send it names, and the piece itself, to tell a
                // foreign piece from a cut or a damaged byte.
                size_t same = 0;
                while (same < length && same < expected.size() && got[pos + same] == expected[same])
                    same++;
                std::string hex;
                char cell[4];
                for (size_t i = pos; i < end; i++)
                {
                    std::snprintf(cell, sizeof cell, "%02X ", got[i]);
                    hex += cell;
                }
                return ::testing::AssertionFailure()
                       << "cycle " << cycle << ": " << length << " bytes at offset " << pos
                       << " are not (a beginning of) send " << id << " ("
                       << (closed ? "closed" : "not closed") << ", the first " << same << " bytes agree; "
                       << got.size() << " bytes came, " << nextId << " sends made): " << hex;
            }
            if (any && id <= lastId)
                return ::testing::AssertionFailure()
                       << "cycle " << cycle << ": send " << id << " arrived after send " << lastId;
            arrived[id] = closed ? Whole : Partial;
            lastId = id;
            any = true;
            pos = end;
        }
        for (const SendRecord& s : sends)
        {
            auto it = arrived.find(s.id);
            if (s.result != 0)
            {
                if (it == arrived.end() || it->second != Whole)
                    return ::testing::AssertionFailure()
                           << "cycle " << cycle << ": send " << s.id << " " << phaseName(s.phase)
                           << " was reported as sent but "
                           << (it == arrived.end() ? "never arrived" : "arrived in part");
                arrivedWhole++;
                phaseArrived[(int)s.phase]++;
            }
            else if (it != arrived.end())
            {
                (it->second == Whole ? failedButArrived : failedInPart)++;
            }
            if (it != arrived.end())
                arrived.erase(it);
        }
        if (!arrived.empty())
            return ::testing::AssertionFailure()
                   << "cycle " << cycle << ": send " << arrived.begin()->first
                   << " arrived at a receiver that was not running when it was sent";
        sends.clear();
        return ::testing::AssertionSuccess();
    }

    TestMessageLoop loop;
    TestTimerFactoryScope timers{&loop};
    MidiManager* manager = nullptr;
    std::string receiverProgram;
    std::unique_ptr<ReceiverProcess> receiver;
    StallWatchdog watchdog;
    int index = -1;
    int cycle = 0;

    std::uint32_t nextId = 0;
    std::uint64_t lastSendAt = 0;
    int lastResult = 0;
    std::vector<SendRecord> sends; // of the receiver running now
    long sendsMade = 0;
    long arrivedWhole = 0;
    long reportedFailed = 0;
    long failedInPart = 0;
    long failedButArrived = 0;
    double maxSendMs = 0;
    long phaseSends[5] = {};
    long phaseArrived[5] = {};
};

TEST_F(HotPlugSoak, OpenOutputUnpluggedAndRepluggedWhileDumpsAreSent)
{
    const int cycles = soakCycles();
    ASSERT_GE(cycles, 1) << "TORVEX_SOAK_CYCLES must be a number of cycles from 1 to 100000";
    ASSERT_TRUE(waitUntil([&] { return manager->notifyClient.load() != 0; }, 5000))
        << "the hot-plug detector did not make its notification client";
    ASSERT_EQ(0, manager->notifier->polling);

    // The receiver's port appears, the manager lists it and opens it as the editor would.
    ASSERT_TRUE(startReceiver());
    ASSERT_TRUE(pumpUntil([&] { return manager->GetDevIndex(KString(kReceiverDisplayName), 0) >= 0; },
                          kChangeTimeoutMs))
        << "the receiver's port \"" << kReceiverDisplayName << "\" was not listed";
    index = manager->GetDevIndex(KString(kReceiverDisplayName), 0);
    manager->OpenOutDevice(index, MidiErrors::Throw);
    MidiManagerDev* entry = manager->GetDevDescriptor(index, 0);
    ASSERT_EQ(1, entry->IsOpen());
    for (int k = 0; k < 2; k++)
    {
        ASSERT_TRUE(pumpUntil([&] { return sendDue(); }, 2000));
        ASSERT_TRUE(sendOne(Phase::Before));
        ASSERT_EQ(1, lastResult) << "a send to the freshly opened port failed";
    }

    Figures first;
    Figures settled; // at the end of the warm-up
    Figures last;
    Figures most;
    const int warmUpCycles = std::max(1, cycles / 10);
    const std::uint64_t soakStart = getHighResolutionTime();
    std::uint64_t tenStart = soakStart;
    for (cycle = 1; cycle <= cycles; cycle++)
    {
        // Removal: the first send goes right into it, a little later each cycle, so that over the
        // soak the port vanishes at every point of a send; then sends until the manager noticed.
        ASSERT_TRUE(pumpUntil([&] { return sendDue(); }, 2000)) << "cycle " << cycle;
        receiver->unplug();
        const std::uint64_t sweep = (std::uint64_t)(cycle % 10) * 200000u;
        const std::uint64_t unpluggedAt = getHighResolutionTime();
        while (getHighResolutionTime() - unpluggedAt < sweep)
        {
        }
        ASSERT_TRUE(sendOne(Phase::Unplugging));
        ASSERT_TRUE(sendUntil(
            Phase::Unplugging, [&] { return entry->Exists() == 0 && receiver->pid < 0; }, kChangeTimeoutMs,
            "the removal of the port (the manager's entry gone and the receiver ended)"));
        ASSERT_TRUE(pumpUntil([&] { return receiver->poll(); }, kReceiverExitTimeoutMs))
            << "cycle " << cycle << ": the receiver's output did not end";
        ASSERT_TRUE(checkReceived());
        ASSERT_EQ(0, entry->IsOpen()) << "cycle " << cycle << ": the vanished port is still open";
        ASSERT_EQ(1, entry->IsPending()) << "cycle " << cycle << ": the vanished port is not to be reopened";
        receiver.reset();

        ASSERT_TRUE(sendOne(Phase::Absent));

        // Return: sends until the manager has reopened the port, then two that must go through.
        ASSERT_TRUE(startReceiver());
        ASSERT_TRUE(sendUntil(
            Phase::Plugging, [&] { return entry->Exists() == 1 && entry->IsOpen() == 1; }, kChangeTimeoutMs,
            "the reopening of the returned port"));
        ASSERT_EQ(0, entry->IsPending()) << "cycle " << cycle;
        for (int k = 0; k < 2; k++)
        {
            ASSERT_TRUE(pumpUntil([&] { return sendDue(); }, 2000)) << "cycle " << cycle;
            ASSERT_TRUE(sendOne(Phase::After));
            ASSERT_EQ(1, lastResult) << "cycle " << cycle << ": a send to the reopened port failed";
        }

        const Figures now = readFigures();
        if (cycle == 1)
            first = most = now;
        if (cycle == warmUpCycles)
            settled = now;
        most.fds = std::max(most.fds, now.fds);
        most.threads = std::max(most.threads, now.threads);
        most.rssKb = std::max(most.rssKb, now.rssKb);
        most.heapKb = std::max(most.heapKb, now.heapKb);
        last = now;
        if (cycle % 10 == 0 || cycle == cycles)
        {
            std::printf("hot-plug soak: cycle %d of %d, %.2f s per cycle lately; %ld sends, %ld reported "
                        "failed; fds %d, threads %d, VmRSS %ld kB",
                        cycle, cycles, millisSince(tenStart) / 1000.0 / ((cycle - 1) % 10 + 1), sendsMade,
                        reportedFailed, now.fds, now.threads, now.rssKb);
            if (now.heapKb >= 0)
                std::printf(", heap %ld kB", now.heapKb);
            std::printf("\n");
            std::fflush(stdout);
            tenStart = getHighResolutionTime();
        }
    }
    const double soakSeconds = millisSince(soakStart) / 1000.0;
    cycle = cycles;

    // The last receiver's sends are counted as well.
    receiver->unplug();
    ASSERT_TRUE(sendUntil(
        Phase::Unplugging, [&] { return receiver->pid < 0; }, kReceiverExitTimeoutMs,
        "the end of the last receiver"));
    ASSERT_TRUE(pumpUntil([&] { return receiver->poll(); }, kReceiverExitTimeoutMs));
    ASSERT_TRUE(checkReceived());

    std::printf("hot-plug soak: %d cycles in %.1f s (%.2f s per cycle)\n", cycles, soakSeconds,
                soakSeconds / cycles);
    std::printf("hot-plug soak: %ld sends of %d bytes; %ld arrived whole; %ld reported failed (of which %ld "
                "arrived in part, %ld whole); slowest send %.1f ms\n",
                sendsMade, kDumpSize, arrivedWhole, reportedFailed, failedInPart, failedButArrived,
                maxSendMs);
    for (Phase p : {Phase::Before, Phase::Unplugging, Phase::Absent, Phase::Plugging, Phase::After})
        std::printf("hot-plug soak:   %-22s %5ld sends, %5ld arrived whole\n", phaseName(p),
                    phaseSends[(int)p], phaseArrived[(int)p]);
    std::printf("hot-plug soak: open descriptors first %d last %d max %d; threads first %d last %d max %d; "
                "VmRSS first %ld kB after the warm-up (cycle %d) %ld kB last %ld kB max %ld kB\n",
                first.fds, last.fds, most.fds, first.threads, last.threads, most.threads, first.rssKb,
                warmUpCycles, settled.rssKb, last.rssKb, most.rssKb);
    EXPECT_EQ(first.fds, last.fds) << "descriptors leaked over the cycles";
    EXPECT_EQ(first.threads, last.threads) << "threads leaked over the cycles";
    if (first.heapKb >= 0)
    {
        std::printf("hot-plug soak: heap (allocated, not freed) first %ld kB after the warm-up %ld kB last %ld kB "
                    "max %ld kB\n",
                    first.heapKb, settled.heapKb, last.heapKb, most.heapKb);
        EXPECT_LE(last.heapKb - settled.heapKb, kRssToleranceKb) << "the heap grew over the cycles";
    }
    else
        EXPECT_LE(last.rssKb - settled.rssKb, kRssToleranceKb) << "resident memory grew over the cycles";
}

} // namespace
} // namespace Vn
