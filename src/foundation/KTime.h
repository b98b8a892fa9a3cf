#pragma once

#include <cstdint>

namespace Vn
{

// Milliseconds since the first call (which returns 0), on the monotonic clock. The counter
// saturates at 4294967295 (about 49.7 days) instead of wrapping. After the first call it costs
// one clock read and a division. Any thread may make the first call.
unsigned int getMilliTime();

// The conversion getMilliTime uses: whole milliseconds from startTicks to nowTicks (both from
// getHighResolutionTime), 0 when nowTicks lies before startTicks, at most 4294967295.
unsigned int milliTimeBetween(uint64_t startTicks, uint64_t nowTicks);

// The raw monotonic tick count; on Linux the monotonic clock in nanoseconds, so host times and
// nanoseconds convert one to one.
uint64_t getHighResolutionTime();

// Sleeps ms milliseconds (resumed after signals, so the whole time passes). A cancellation point.
void sleepMillis(unsigned int ms);

} // namespace Vn
