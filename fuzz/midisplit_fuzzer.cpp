// Feeds any bytes through the input port's message splitter and checks that every byte is either
// delivered exactly once or filtered, in order, and that no message is empty or leaves the block.
#include "MidiDeviceDescriptor.h"
#include "TMidiDeviceBase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace Vn;

namespace
{

class SplitInput : public TMidiInputBase
{
public:
    SplitInput() : TMidiInputBase(new MidiDeviceDescriptor()) {}
    void OpenImpl() override {}
    int CloseImpl(void*) override { return 1; }
    void Start() override {}
    void Stop() override {}
    int IsStarted() override { return 1; }
};

// Rebuilds the block from the delivered messages; the bytes the filters dropped are filled in
// between them.
class Reassembler : public TMidiDeviceDataListener
{
public:
    Reassembler(const unsigned char* b, int n, int activeSensing, int timingClock)
        : block(b), length(n), keepSensing(activeSensing), keepClock(timingClock)
    {
    }

    void OnMidiDeviceMessage(TMidiInputBase*, unsigned long long timeStamp, unsigned char* data,
                             int n) override
    {
        if (timeStamp != kStamp || n <= 0 || data < block || data + n > block + length)
            std::abort();
        fillFiltered(static_cast<int>(data - block));
        if (static_cast<int>(data - block) != pos)
            std::abort(); // a gap that is not a filtered byte, or an overlap
        rebuilt.insert(rebuilt.end(), data, data + n);
        pos += n;
        ++messages;
    }

    // Walks over single filtered bytes up to position end (the next message's start or the end).
    void fillFiltered(int end)
    {
        while (pos < end)
        {
            const unsigned char b = block[pos];
            if (!((b == 0xFE && !keepSensing) || (b == 0xF8 && !keepClock)))
                std::abort();
            rebuilt.push_back(b);
            ++pos;
        }
    }

    static constexpr unsigned long long kStamp = 0x123456789ULL;
    const unsigned char* block;
    int length;
    int keepSensing;
    int keepClock;
    int pos = 0;
    int messages = 0;
    std::vector<unsigned char> rebuilt;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int activeSensing = data[0] & 1;
    const int timingClock = (data[0] >> 1) & 1;
    const int n = static_cast<int>(size - 1);
    // A heap block of exactly the payload's length, so that reading past it is caught.
    std::unique_ptr<unsigned char[]> block(new unsigned char[n > 0 ? n : 1]);
    if (n > 0)
        std::memcpy(block.get(), data + 1, static_cast<size_t>(n));

    SplitInput in;
    in.SetActiveSensing(activeSensing);
    in.SetTimingClock(timingClock);
    Reassembler check(block.get(), n, activeSensing, timingClock);
    in.SetDataListener(&check);
    const int delivered = in.SplitAndDispatchMidiMessage(Reassembler::kStamp, block.get(), n);
    check.fillFiltered(n);
    if (delivered != check.messages || check.pos != n ||
        (n > 0 && std::memcmp(check.rebuilt.data(), block.get(), static_cast<size_t>(n)) != 0))
        std::abort();
    return 0;
}
