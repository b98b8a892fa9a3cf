#pragma once

#include <cstdint>

namespace Vn
{

// Milliseconds since the first call (which returns 0), on the monotonic clock. The counter
// saturates at 4294967295 (about 49.7 days) instead of wrapping. After the first call it costs
// one clock read and a multiplication.
unsigned int getMilliTime();

// The raw monotonic tick count; on Linux the monotonic clock in nanoseconds, so host times and
// nanoseconds convert one to one.
uint64_t getHighResolutionTime();

// Sleeps ms milliseconds (resumed after signals, so the whole time passes).
void sleepMillis(unsigned int ms);

} // namespace Vn
