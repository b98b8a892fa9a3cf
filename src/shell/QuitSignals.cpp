#include "QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{

constexpr int quitSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int signalCount = static_cast<int>(sizeof(quitSignals) / sizeof(quitSignals[0]));

// Made on the first install and kept open for the life of the process: a handler still running
// on another thread while uninstall restores the old dispositions may write to it, so closing
// it could hand the number to an unrelated file.
std::atomic<int> wakeFd{-1};

bool installed = false;
std::function<void()> quitCallback;
struct sigaction previousActions[signalCount];

extern "C" void onQuitSignal(int)
{
    const int savedErrno = errno;
    const int fd = wakeFd.load(std::memory_order_relaxed);
    if (fd >= 0)
    {
        const std::uint64_t one = 1;
        // A full counter (never in practice) only loses this wake-up, not the pending one.
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof(one));
    }
    errno = savedErrno;
}

// Empties the eventfd; true when at least one signal had arrived.
bool drainWakeFd()
{
    std::uint64_t count = 0;
    const int fd = wakeFd.load();
    bool any = false;
    while (fd >= 0 && ::read(fd, &count, sizeof(count)) == static_cast<ssize_t>(sizeof(count)))
        any = any || count > 0;
    return any;
}

void onWakeFdReadable(int)
{
    if (!drainWakeFd() || !installed)
        return;
    // A copy: the callback may uninstall.
    const std::function<void()> callback = quitCallback;
    if (callback)
        callback();
    else
        juce::JUCEApplicationBase::quit();
}

} // namespace

bool QuitSignals::install(std::function<void()> onQuit)
{
    if (installed || !juce::MessageManager::existsAndIsCurrentThread())
    {
        jassertfalse;
        return false;
    }
    if (wakeFd.load() < 0)
    {
        const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0)
            return false;
        wakeFd.store(fd);
    }
    drainWakeFd();

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : quitSignals)
        sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;

    for (int i = 0; i < signalCount; ++i)
    {
        if (::sigaction(quitSignals[i], &action, &previousActions[i]) != 0)
        {
            while (--i >= 0)
                ::sigaction(quitSignals[i], &previousActions[i], nullptr);
            return false;
        }
    }
    quitCallback = std::move(onQuit);
    installed = true;
    juce::LinuxEventLoop::registerFdCallback(wakeFd.load(), onWakeFdReadable);
    return true;
}

void QuitSignals::uninstall()
{
    if (!installed)
        return;
    jassert(juce::MessageManager::existsAndIsCurrentThread());
    for (int i = 0; i < signalCount; ++i)
        ::sigaction(quitSignals[i], &previousActions[i], nullptr);
    juce::LinuxEventLoop::unregisterFdCallback(wakeFd.load());
    installed = false;
    quitCallback = nullptr;
    drainWakeFd();
}

bool QuitSignals::isInstalled()
{
    return installed;
}
