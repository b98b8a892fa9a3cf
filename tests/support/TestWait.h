#pragma once

#include <chrono>
#include <thread>

namespace Vn
{

// Polls cond every millisecond until it holds or timeoutMs have passed; returns its last value.
// The limit only decides how long a failing test takes: keep it generous, since tests run in
// parallel on loaded machines.
template <typename Cond>
bool waitUntil(Cond cond, int timeoutMs = 10000)
{
    const auto start = std::chrono::steady_clock::now();
    while (!cond())
    {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs))
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace Vn
