#pragma once

// The machinery of random sessions, without JUCE: a seeded generator, action lists drawn by
// weight, the shrinking of a failing list to a short one that still fails, and the failure report.
// A session test supplies its own kinds of action and a replay that runs a list on a fresh bench.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Vn
{

// splitmix64: small, seedable, the same sequence everywhere.
struct SessionRandom
{
    uint64_t state;
    explicit SessionRandom(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
};

// An environment variable's number, or fallback when it is unset or empty (a session's size).
inline int sessionEnvInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != 0 ? std::atoi(v) : fallback;
}

// One user action: its kind and two random numbers whose meaning the kind decides.
template <class Kind>
struct SessionAction
{
    Kind kind;
    uint32_t a;
    uint32_t b;
};

// count actions drawn from seed, each kind as often as its weight says.
template <class Kind, size_t N>
std::vector<SessionAction<Kind>> makeSessionActions(uint64_t seed, int count,
                                                    const std::pair<Kind, int> (&weights)[N])
{
    int total = 0;
    for (const auto& w : weights)
        total += w.second;
    SessionRandom rng(seed);
    std::vector<SessionAction<Kind>> actions;
    for (int i = 0; i < count; ++i)
    {
        int r = static_cast<int>(rng.below(static_cast<uint32_t>(total)));
        Kind kind = weights[0].first;
        for (const auto& w : weights)
        {
            if (r < w.second)
            {
                kind = w.first;
                break;
            }
            r -= w.second;
        }
        actions.push_back({kind, static_cast<uint32_t>(rng.next()), static_cast<uint32_t>(rng.next())});
    }
    return actions;
}

// What sessions did, for the test's closing line.
struct SessionStats
{
    int actions = 0;
    int sends = 0;
    int filesWritten = 0;
    int restarts = 0;
    int errorBoxes = 0;

    SessionStats& operator+=(const SessionStats& o)
    {
        actions += o.actions;
        sends += o.sends;
        filesWritten += o.filesWritten;
        restarts += o.restarts;
        errorBoxes += o.errorBoxes;
        return *this;
    }
};

// What one run found: the index of the failing action (-1: the set-up), and what went wrong.
struct SessionFailure
{
    int action;
    std::string what;
};

// A run of an action list on a fresh bench: what failed, and the questions and choosers it was
// asked, for the report.
struct SessionReplay
{
    std::optional<SessionFailure> failure;
    std::vector<std::string> log;
};

template <class Kind>
using SessionReplayer = std::function<SessionReplay(const std::vector<SessionAction<Kind>>&)>;

// The shortest list found (by removing chunks, then single actions) that still fails in an action.
template <class Kind>
std::vector<SessionAction<Kind>> shrinkSession(std::vector<SessionAction<Kind>> actions,
                                               const SessionFailure& failure,
                                               const SessionReplayer<Kind>& replay)
{
    actions.resize(static_cast<size_t>(failure.action + 1));
    for (size_t chunk = actions.size() / 2; chunk >= 1; chunk /= 2)
    {
        for (size_t start = 0; start < actions.size();)
        {
            std::vector<SessionAction<Kind>> shorter = actions;
            shorter.erase(shorter.begin() + static_cast<long>(start),
                          shorter.begin() + static_cast<long>(std::min(actions.size(), start + chunk)));
            const std::optional<SessionFailure> f = replay(shorter).failure;
            if (f && f->action >= 0)
            {
                shorter.resize(static_cast<size_t>(f->action + 1));
                actions = shorter;
            }
            else
                start += chunk;
        }
    }
    return actions;
}

// The report of a failed session: the seed, the failing action and what went wrong; for a failure
// in an action, the shortest list that repeats it (each action by its kind's name) and what its
// replay was asked. logName names that log ("questions and choosers").
template <class Kind, size_t N>
std::string sessionFailureReport(uint64_t seed, const std::vector<SessionAction<Kind>>& actions,
                                 const SessionFailure& failure, const char* const (&kindNames)[N],
                                 const std::string& logName, const SessionReplayer<Kind>& replay)
{
    std::ostringstream report;
    report << "seed " << seed << ", action " << failure.action << ": " << failure.what;
    if (failure.action < 0)
        return report.str();
    const std::vector<SessionAction<Kind>> shortest = shrinkSession(actions, failure, replay);
    const SessionReplay again = replay(shortest);
    report << "\nshortest list repeating it (" << shortest.size() << " actions):";
    for (const SessionAction<Kind>& a : shortest)
        report << "\n  " << kindNames[static_cast<int>(a.kind)] << "(" << a.a << ", " << a.b << ")";
    if (again.failure)
        report << "\nwhich fails with: " << again.failure->what;
    report << "\n" << logName << " of that replay:";
    for (const std::string& line : again.log)
        report << "\n  " << line;
    return report.str();
}

} // namespace Vn
