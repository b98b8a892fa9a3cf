#include "KTime.h"

#include <cerrno>
#include <time.h>

namespace Vn
{

namespace
{
constexpr uint64_t kNanosPerMilli = 1000000;
constexpr uint64_t kMaxMilliTime = 4294967295u;
} // namespace

uint64_t getHighResolutionTime()
{
    timespec t{};
    // CLOCK_MONOTONIC exists on every Linux this runs on; the call cannot fail with valid
    // arguments.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

unsigned int milliTimeBetween(uint64_t startTicks, uint64_t nowTicks)
{
    if (nowTicks <= startTicks)
        return 0;
    const uint64_t ms = (nowTicks - startTicks) / kNanosPerMilli;
    return static_cast<unsigned int>(ms > kMaxMilliTime ? kMaxMilliTime : ms);
}

unsigned int getMilliTime()
{
    // A function-local static: the first call from any thread sets it exactly once.
    static const uint64_t start = getHighResolutionTime();
    return milliTimeBetween(start, getHighResolutionTime());
}

void sleepMillis(unsigned int ms)
{
    timespec want;
    want.tv_sec = static_cast<time_t>(ms / 1000);
    want.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    timespec rest{};
    while (nanosleep(&want, &rest) != 0 && errno == EINTR)
        want = rest;
}

} // namespace Vn
