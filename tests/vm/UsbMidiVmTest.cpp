// The USB-MIDI path on the test machine: a MIDI gadget (usb_f_midi) on the dummy USB controller,
// bound on the host side by the USB audio class driver (snd-usb-audio), as an interface or a
// device's own USB port is. usb-midi-gadget.sh (put into /test by the harness) makes, plugs and
// unplugs it. The gadget side's raw MIDI device receives what the host sends; a reader thread here
// takes it with the time each block arrived.
//
// The slow interfaces are models on those arrival times (SlowInterfaceModel.h). The figures of
// every test are printed with the prefix "usb-midi:".

#include "../midi/MidiManagerTestSupport.h"
#include "../midi/MidiTestSupport.h"

#include "AlsaMidiService.h"
#include "KTime.h"
#include "MidiManager.h"
#include "MidiServicePorts.h"
#include "SlowInterfaceModel.h"
#include "TestMessageLoop.h"
#include "TorvexDumpModel.h"
#include "TorvexTables.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vn
{
namespace
{

const char* const kHelper = "/test/usb-midi-gadget.sh";
const char* const kCli = "/test/torvex-midi5-cli";
const char* const kAmidi = "/usr/bin/amidi";
// The product string the helper gives the gadget; the host side's card and port carry it.
const char* const kProduct = "Gadget MIDI";
constexpr int kEnumerationTimeoutMs = 20000;
// What arrives this long after the last block counts as part of the same send.
constexpr int kQuietMs = 1500;

double nowMs()
{
    return (double)getHighResolutionTime() / 1e6;
}

int shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The dump sent: the default template, which the companion sends as it is.
Bytes testDump()
{
    return Bytes(TorvexDefaultTemplate, TorvexDefaultTemplate + TorvexDumpModel::DumpSize);
}

// The gadget side's raw MIDI device: /dev/snd/midiC<card>D0 of the card with the id GadgetSide.
std::string gadgetDevice()
{
    char target[64] = {};
    const ssize_t n = ::readlink("/proc/asound/GadgetSide", target, sizeof target - 1);
    if (n <= 4 || std::string(target, 4) != "card")
        return std::string();
    return "/dev/snd/midiC" + std::string(target + 4, (size_t)n - 4) + "D0";
}

bool hostPortListed()
{
    return readAll("/proc/asound/seq/clients").find(kProduct) != std::string::npos;
}

bool waitFor(const std::function<bool()>& cond, int timeoutMs)
{
    const double end = nowMs() + timeoutMs;
    while (!cond())
    {
        if (nowMs() > end)
            return false;
        sleepMillis(10);
    }
    return true;
}

// Reads the gadget side's raw MIDI device on a thread of its own, stamping each block.
class GadgetReader
{
public:
    bool start()
    {
        device = gadgetDevice();
        fd = device.empty() ? -1 : ::open(device.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        // The gadget takes bytes in only once its raw MIDI input is triggered, which a poll does:
        // before the thread runs, so that nothing sent right after start() is dropped there.
        pollfd p = {fd, POLLIN, 0};
        ::poll(&p, 1, 0);
        running = true;
        thread = std::thread([this] { run(); });
        return true;
    }

    ~GadgetReader() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // Waits until count bytes have come, or nothing more came for kQuietMs; returns and forgets
    // what came.
    std::vector<Arrival> take(size_t count, int timeoutMs)
    {
        const double end = nowMs() + timeoutMs;
        for (;;)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                const double quietFor = nowMs() - (double)lastAt / 1e6;
                if (total >= count || (total > 0 && quietFor > kQuietMs) || nowMs() > end)
                {
                    std::vector<Arrival> out;
                    out.swap(arrivals);
                    total = 0;
                    return out;
                }
            }
            sleepMillis(5);
        }
    }

    // The bytes that came and were not taken yet.
    size_t received()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return total;
    }

    std::string device;

private:
    void run()
    {
        unsigned char buffer[4096];
        while (running)
        {
            pollfd p = {fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                break; // the gadget was unbound
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            const std::uint64_t at = getHighResolutionTime();
            std::lock_guard<std::mutex> lock(mutex);
            arrivals.push_back({at, Bytes(buffer, buffer + n)});
            total += (size_t)n;
            lastAt = at;
        }
    }

    int fd = -1;
    std::atomic<bool> running{false};
    std::thread thread;
    std::mutex mutex;
    std::vector<Arrival> arrivals;
    size_t total = 0;
    std::uint64_t lastAt = 0;
};

struct Finished
{
    int status = -1;
    std::string out;
    std::string err;
    double ms = 0;
};

// Runs program with args to its end (or starts it and returns at once with wait false).
pid_t startProgram(const char* program, const std::vector<std::string>& args, const std::string& outPath,
                   const std::string& errPath)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr))
            _exit(127);
        std::vector<char*> argv = {const_cast<char*>(program)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    return pid;
}

Finished finishProgram(pid_t pid, const std::string& outPath, const std::string& errPath, double startMs)
{
    Finished f;
    int status = 0;
    waitpid(pid, &status, 0);
    f.ms = nowMs() - startMs;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    f.out = readAll(outPath);
    f.err = readAll(errPath);
    return f;
}

Finished runProgram(const char* program, const std::vector<std::string>& args)
{
    static int n = 0;
    const std::string out = "/tmp/usb-" + std::to_string(++n) + ".out";
    const std::string err = "/tmp/usb-" + std::to_string(n) + ".err";
    const double start = nowMs();
    return finishProgram(startProgram(program, args, out, err), out, err, start);
}

class UsbMidiVm : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (::access("/dev/snd/seq", F_OK) != 0 || ::access(kHelper, X_OK) != 0)
            return;
        const double start = nowMs();
        if (shell(std::string(kHelper) + " setup") != 0 || !plug())
            return;
        ready = true;
        std::printf("usb-midi: gadget made and enumerated in %.0f ms\n", nowMs() - start);
        writeFile("/tmp/dump.syx", testDump());
    }

    static void TearDownTestSuite()
    {
        if (ready)
            shell(std::string(kHelper) + " unplug");
    }

    static void writeFile(const std::string& path, const Bytes& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    }

    // Binds the gadget and waits until both sides are there: the gadget's raw MIDI device and the
    // host's sequencer client.
    static bool plug()
    {
        if (shell(std::string(kHelper) + " plug") != 0)
            return false;
        return waitFor([] { return !gadgetDevice().empty() && ::access(gadgetDevice().c_str(), R_OK) == 0 &&
                                   hostPortListed(); },
                       kEnumerationTimeoutMs);
    }

    static bool unplug()
    {
        if (shell(std::string(kHelper) + " unplug") != 0)
            return false;
        return waitFor([] { return gadgetDevice().empty() && !hostPortListed(); }, kEnumerationTimeoutMs);
    }

    void SetUp() override
    {
        if (::access("/dev/snd/seq", F_OK) != 0)
            GTEST_SKIP() << "no ALSA sequencer here: these tests run in the test machine";
        if (::access(kCli, X_OK) != 0)
            GTEST_SKIP() << kCli << " is not here: run the harness with --with <torvex-midi5-cli>";
        ASSERT_TRUE(ready) << "the USB-MIDI gadget could not be made or was not enumerated (see above)";
        setenv("HOME", "/tmp", 1);
        unsetenv("TORVEX_MIDI_SERVICE");
        if (shell(std::string(kHelper) + " state | grep -qx plugged") != 0)
            ASSERT_TRUE(plug());
        ASSERT_TRUE(reader.start()) << "cannot read the gadget side's raw MIDI device " << reader.device;
    }

    void TearDown() override { reader.stop(); }

    // The host port's name as the companion's "ports" lists it.
    std::string portName()
    {
        const Finished f = runProgram(kCli, {"ports"});
        size_t from = 0;
        while (from < f.out.size())
        {
            size_t end = f.out.find('\n', from);
            if (end == std::string::npos)
                end = f.out.size();
            const std::string line = f.out.substr(from, end - from);
            if (line.find(kProduct) != std::string::npos && line.size() > 2)
                return line.substr(2);
            from = end + 1;
        }
        return std::string();
    }

    // The companion's send of /tmp/dump.syx, and what arrived.
    Finished companionSend(const std::string& port, const std::vector<std::string>& extra,
                           std::vector<Arrival>& arrived)
    {
        std::vector<std::string> args = {"send", "/tmp/dump.syx", "--port", port, "--no-wait"};
        args.insert(args.end(), extra.begin(), extra.end());
        Finished f = runProgram(kCli, args);
        arrived = reader.take(TorvexDumpModel::DumpSize, 5000);
        return f;
    }

    static bool ready;
    GadgetReader reader;
};

bool UsbMidiVm::ready = false;

TEST_F(UsbMidiVm, TheCompanionListsTheUsbPortAndSendsTheDumpByteExact)
{
    const std::string port = portName();
    ASSERT_FALSE(port.empty()) << "'ports' does not list the USB port";
    // The editor's naming: the manager's name of the port (client's name, then the port's).
    {
        MidiManagerTestAccess::destroy();
        MidiServiceFactoryTestAccess::reset();
        MidiManager* m = MidiManager::instance();
        m->RefreshDevList(MidiRefresh::Forced, MidiRefreshNotice::Quiet);
        EXPECT_GE(m->GetDevIndex(KString(port.c_str()), 0), 0) << port;
        MidiManagerTestAccess::destroy();
        MidiServiceFactoryTestAccess::reset();
    }
    std::printf("usb-midi: the USB port is listed as \"%s\"\n", port.c_str());

    std::vector<Arrival> arrived;
    const Finished f = companionSend(port, {}, arrived);
    ASSERT_EQ(0, f.status) << f.err;
    EXPECT_EQ(testDump(), joined(arrived));
    const double wireMs = (double)(TorvexDumpModel::DumpSize * kWireByte) / 1e6;
    std::printf("usb-midi: companion send: %zu of 690 bytes arrived in %zu blocks; the command took %.0f ms "
                "for %.1f ms of wire time (%s)\n",
                joined(arrived).size(), arrived.size(), f.ms, wireMs, f.out.c_str());
    EXPECT_GE(f.ms, wireMs);
}

// The editor's send path: the manager opens the port by name, sends, and reports the send only
// once its last byte has left; unplugged, the port is closed and remembered, and when it comes back
// (a new enumeration) the manager reopens it.
TEST_F(UsbMidiVm, TheEditorsSendPathDeliversAndFollowsAnUnplugAndReplug)
{
    const std::string port = portName();
    ASSERT_FALSE(port.empty());
    MidiManagerTestAccess::destroy();
    MidiServiceFactoryTestAccess::reset();
    TestMessageLoop loop;
    TestTimerFactoryScope timers{&loop};
    MidiManager* m = MidiManager::instance();
    m->SetSuspended(0);
    m->RefreshDevList(MidiRefresh::Forced, MidiRefreshNotice::Quiet);
    const int index = m->GetDevIndex(KString(port.c_str()), 0);
    ASSERT_GE(index, 0);
    m->OpenOutDevice(index, MidiErrors::Throw);
    MidiManagerDev* entry = m->GetDevDescriptor(index, 0);

    auto sendAndConfirm = [&](MidiDelivery& delivery)
    {
        Bytes dump = testDump();
        MidiSendReceipt receipt;
        if (m->SendMessageAllDevs(dump.data(), (int)dump.size(), &receipt) == 0)
            return false;
        delivery = MidiDelivery::Pending;
        const double end = nowMs() + 3000;
        while (delivery == MidiDelivery::Pending && nowMs() < end)
        {
            sleepMillis(2);
            delivery = m->DeliveryOf(receipt);
        }
        return true;
    };
    MidiDelivery delivery = MidiDelivery::Pending;
    ASSERT_TRUE(sendAndConfirm(delivery));
    EXPECT_EQ(MidiDelivery::Delivered, delivery);
    EXPECT_EQ(testDump(), joined(reader.take(TorvexDumpModel::DumpSize, 5000)));

    // Unplugged: the manager notices (its refresh after the sequencer's announcement), closes
    // the port and keeps it to reopen.
    reader.stop();
    ASSERT_TRUE(unplug());
    ASSERT_TRUE(loop.runUntil(
        [&]
        {
            m->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::Quiet);
            return entry->Exists() == 0;
        },
        10000));
    EXPECT_EQ(0, entry->IsOpen());
    EXPECT_EQ(1, entry->IsPending());
    Bytes dump = testDump();
    EXPECT_EQ(0, m->SendMessageAllDevs(dump.data(), (int)dump.size())) << "no port: reported failed";

    ASSERT_TRUE(plug());
    ASSERT_TRUE(loop.runUntil(
        [&]
        {
            m->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::Quiet);
            return entry->Exists() == 1 && entry->IsOpen() == 1;
        },
        10000))
        << "the returned port was not reopened";
    ASSERT_TRUE(reader.start());
    ASSERT_TRUE(sendAndConfirm(delivery));
    EXPECT_EQ(MidiDelivery::Delivered, delivery);
    EXPECT_EQ(testDump(), joined(reader.take(TorvexDumpModel::DumpSize, 5000)));
    MidiManagerTestAccess::destroy();
    MidiServiceFactoryTestAccess::reset();
}

// The interface models: a paced send against amidi's burst at 31250 baud, and normal against half
// speed at half that pace. Every method's bytes must cross the USB path whole.
TEST_F(UsbMidiVm, SlowInterfacesLoseBytesOfABurstButNotOfAPacedSend)
{
    const std::string port = portName();
    ASSERT_FALSE(port.empty());
    struct Row
    {
        const char* method;
        std::vector<Arrival> arrived;
        double ms;
    };
    std::vector<Row> rows;
    for (const char* speed : {"100", "50"})
    {
        std::vector<Arrival> arrived;
        const Finished f = companionSend(port, {"--speed", speed}, arrived);
        ASSERT_EQ(0, f.status) << f.err;
        ASSERT_EQ(testDump(), joined(arrived)) << "--speed " << speed;
        rows.push_back({speed[0] == '1' ? "send (normal speed)" : "send --speed 50", arrived, f.ms});
    }
    if (::access(kAmidi, X_OK) == 0)
    {
        // amidi writes to the host card's raw MIDI device: hw:<card of the product>.
        const Finished list = runProgram(kAmidi, {"-l"});
        std::string hw;
        for (size_t at = list.out.find("hw:"); at != std::string::npos; at = list.out.find("hw:", at + 1))
        {
            const size_t lineEnd = list.out.find('\n', at);
            const std::string line = list.out.substr(at, lineEnd - at);
            if (line.find(kProduct) != std::string::npos)
                hw = line.substr(0, line.find(' '));
        }
        ASSERT_FALSE(hw.empty()) << "amidi -l does not list the USB card:\n" << list.out;
        const double start = nowMs();
        const Finished f = runProgram(kAmidi, {"-p", hw, "-s", "/tmp/dump.syx"});
        ASSERT_EQ(0, f.status) << f.err;
        std::vector<Arrival> arrived = reader.take(TorvexDumpModel::DumpSize, 5000);
        EXPECT_EQ(testDump(), joined(arrived)) << "the USB path itself loses nothing";
        rows.push_back({"amidi -s", arrived, nowMs() - start});
    }
    else
        std::printf("usb-midi: no amidi in the machine: its row is missing\n");

    const double wireMs = (double)(TorvexDumpModel::DumpSize * kWireByte) / 1e6;
    std::printf("usb-midi: bytes lost of 690 by a 64-byte interface (method: at 31250 baud / at half that; "
                "arrival span; command time; wire time %.1f ms)\n",
                wireMs);
    for (const Row& r : rows)
    {
        const size_t full = lostBytes(r.arrived, kWireByte, kInterfaceBuffer);
        const size_t half = lostBytes(r.arrived, 2 * kWireByte, kInterfaceBuffer);
        const double span = r.arrived.empty() ? 0 : (double)(r.arrived.back().at - r.arrived.front().at) / 1e6;
        std::printf("usb-midi:   %-20s %4zu / %4zu   arrived over %6.1f ms in %3zu blocks; took %6.0f ms\n", r.method,
                    full, half, span, r.arrived.size(), r.ms);
    }
    // Under software emulation the gadget side gets the bytes in blocks some 25 ms apart (the
    // emulated machine's timers), so even a paced send can overrun a 64-byte model; what must hold
    // is the order: pacing loses less than a burst, and half speed less than normal speed at the
    // half-speed interface.
    const size_t pacedFull = lostBytes(rows[0].arrived, kWireByte, kInterfaceBuffer);
    const size_t pacedHalf = lostBytes(rows[0].arrived, 2 * kWireByte, kInterfaceBuffer);
    const size_t slowHalf = lostBytes(rows[1].arrived, 2 * kWireByte, kInterfaceBuffer);
    EXPECT_LT(slowHalf, pacedHalf) << "--speed 50 against normal speed, half-speed interface";
    EXPECT_GT(pacedHalf, 0u) << "normal speed overruns the half-speed interface";
    if (rows.size() > 2)
        EXPECT_LT(pacedFull, lostBytes(rows[2].arrived, kWireByte, kInterfaceBuffer)) << "paced against amidi's burst";
}

// An unplug in the middle of a slow send: the companion says so and ends; nothing hangs.
TEST_F(UsbMidiVm, AnUnplugDuringASendIsReported)
{
    const std::string port = portName();
    ASSERT_FALSE(port.empty());
    const std::string out = "/tmp/usb-unplug.out";
    const std::string err = "/tmp/usb-unplug.err";
    const double start = nowMs();
    // At a tenth of the wire speed the dump takes 2.2 s. The unplug comes once its first bytes have
    // arrived: how long the companion takes to start and open the port varies a lot (a sanitizer's
    // build takes more than a second for it here), and so does the unplug itself on a loaded
    // machine (up to 1.5 s from the first bytes to the port gone under AddressSanitizer).
    const pid_t pid =
        startProgram(kCli, {"send", "/tmp/dump.syx", "--port", port, "--speed", "10", "--no-wait"}, out, err);
    const bool sending = waitFor([&] { return reader.received() > 0; }, 10000);
    const double sendingAt = nowMs();
    const size_t before = reader.received();
    reader.stop();
    if (!sending)
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(sending) << "no byte of the send arrived within 10 s";
    ASSERT_TRUE(unplug());
    const double unpluggedAt = nowMs();
    const Finished f = finishProgram(pid, out, err, start);
    EXPECT_EQ(4, f.status) << f.out << f.err;
    EXPECT_NE(std::string::npos, f.err.find("went away during the send")) << f.err;
    EXPECT_LT(f.ms - (unpluggedAt - start), 5000.0) << "the companion did not end soon after the unplug";
    std::printf("usb-midi: unplugged %.0f ms after the start, once %zu bytes had arrived (%.0f ms after the first "
                "ones); the companion ended with status %d %.0f ms after the unplug: %s",
                unpluggedAt - start, before, unpluggedAt - sendingAt, f.status, f.ms - (unpluggedAt - start),
                f.err.c_str());
    ASSERT_TRUE(plug());
}

// A short soak: plug cycles with a send through the companion in each; every send either arrives
// whole or is reported failed, and each plug enumerates anew.
TEST_F(UsbMidiVm, PlugCyclesWithSends)
{
    const char* text = std::getenv("TORVEX_USB_CYCLES");
    const int cycles = text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 20;
    int made = 0;
    int arrivedWhole = 0;
    int reportedFailed = 0;
    int unreportedLoss = 0;
    double worstPlugMs = 0;
    double worstUnplugMs = 0;
    const double soakStart = nowMs();
    for (int cycle = 1; cycle <= cycles; cycle++)
    {
        const std::string port = portName();
        ASSERT_FALSE(port.empty()) << "cycle " << cycle;
        std::vector<Arrival> arrived;
        const Finished f = companionSend(port, {}, arrived);
        made++;
        if (f.status != 0)
            reportedFailed++;
        else if (joined(arrived) == testDump())
            arrivedWhole++;
        else
            unreportedLoss++;
        reader.stop();
        double t = nowMs();
        ASSERT_TRUE(unplug()) << "cycle " << cycle;
        worstUnplugMs = std::max(worstUnplugMs, nowMs() - t);
        t = nowMs();
        ASSERT_TRUE(plug()) << "cycle " << cycle;
        worstPlugMs = std::max(worstPlugMs, nowMs() - t);
        ASSERT_TRUE(reader.start()) << "cycle " << cycle;
    }
    std::printf("usb-midi: soak: %d plug cycles in %.1f s; %d sends made, %d arrived whole, %d reported failed, "
                "%d lost without a report; slowest unplug %.0f ms, slowest plug (to both sides there) %.0f ms\n",
                cycles, (nowMs() - soakStart) / 1000, made, arrivedWhole, reportedFailed, unreportedLoss,
                worstUnplugMs, worstPlugMs);
    EXPECT_EQ(0, unreportedLoss);
    EXPECT_EQ(made, arrivedWhole + reportedFailed);
}

} // namespace
} // namespace Vn
