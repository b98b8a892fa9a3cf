// Reads what arrives at a raw MIDI device of the test machine, with the time of every block, for
// the tests that drive a sender this side did not write (a browser): the bytes go to a file, the
// figures to standard output.
//
// Usage: vm_raw_midi_reader DEVICE COUNT OUTPUT [TIMEOUT_MS [SENDS]]
//   DEVICE   a raw MIDI device (/dev/snd/midiC0D0) or card:ID, the first device of the card whose
//            id is ID (/proc/asound/ID)
// Prints "ready" once the device is open and taking bytes in, then, for each of SENDS sends (1
// unless given), reads until COUNT bytes came, nothing more came for 1.5 s after the first, or
// TIMEOUT_MS (default 30000) passed, writes what came to OUTPUT (OUTPUT.1, OUTPUT.2 ... for more
// sends than one) and prints
//   bytes N blocks B span_ms S lost_wire L lost_half H
// with L and H the bytes the slow interfaces of SlowInterfaceModel.h would lose of them. The
// device stays open from the first send to the last: a raw MIDI input has one reader at a time,
// and a browser's sequencer would take it between sends.
// Exit status: 0; 1 when the device cannot be opened or OUTPUT written; 2 wrong usage.

#include "SlowInterfaceModel.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

std::uint64_t nowNanos()
{
    return (std::uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string deviceOf(const std::string& name)
{
    if (name.rfind("card:", 0) != 0)
        return name;
    char target[64] = {};
    const std::string link = "/proc/asound/" + name.substr(5);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 4 || std::string(target, 4) != "card")
        return std::string();
    return "/dev/snd/midiC" + std::string(target + 4, (size_t)n - 4) + "D0";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 6)
    {
        std::fprintf(stderr, "usage: vm_raw_midi_reader DEVICE COUNT OUTPUT [TIMEOUT_MS [SENDS]]\n");
        return 2;
    }
    const std::string device = deviceOf(argv[1]);
    const size_t count = std::strtoul(argv[2], nullptr, 10);
    const int timeoutMs = argc >= 5 ? std::atoi(argv[4]) : 30000;
    const int sends = argc == 6 ? std::atoi(argv[5]) : 1;
    const int fd = device.empty() ? -1 : ::open(device.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
    {
        std::fprintf(stderr, "vm_raw_midi_reader: cannot open '%s' (%s)\n", argv[1], device.c_str());
        return 1;
    }
    // A raw MIDI input takes bytes in only once it is triggered, which a poll does.
    pollfd first = {fd, POLLIN, 0};
    ::poll(&first, 1, 0);
    std::printf("ready\n");
    std::fflush(stdout);

    unsigned char buffer[4096];
    for (int send = 1; send <= sends; send++)
    {
        std::vector<Vn::Arrival> arrivals;
        size_t total = 0;
        const std::uint64_t end = nowNanos() + (std::uint64_t)timeoutMs * 1000000;
        std::uint64_t lastAt = 0;
        bool gone = false;
        while (total < count && !gone)
        {
            const std::uint64_t now = nowNanos();
            if (now > end || (total > 0 && now - lastAt > 1500000000ULL))
                break;
            pollfd p = {fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                gone = true; // the device went away
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            lastAt = nowNanos();
            arrivals.push_back({lastAt, Vn::Bytes(buffer, buffer + n)});
            total += (size_t)n;
        }

        const Vn::Bytes all = Vn::joined(arrivals);
        const std::string path =
            sends == 1 ? std::string(argv[3]) : std::string(argv[3]) + "." + std::to_string(send);
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(all.data(), 1, all.size(), out) != all.size() || std::fclose(out) != 0)
        {
            std::fprintf(stderr, "vm_raw_midi_reader: cannot write %s\n", path.c_str());
            return 1;
        }
        const double span = arrivals.empty() ? 0 : (double)(arrivals.back().at - arrivals.front().at) / 1e6;
        std::printf("bytes %zu blocks %zu span_ms %.1f lost_wire %zu lost_half %zu\n", all.size(),
                    arrivals.size(), span, Vn::lostBytes(arrivals, Vn::kWireByte, Vn::kInterfaceBuffer),
                    Vn::lostBytes(arrivals, 2 * Vn::kWireByte, Vn::kInterfaceBuffer));
        std::fflush(stdout);
        if (gone)
            break;
    }
    ::close(fd);
    return 0;
}
