// SIGTERM, SIGHUP and SIGINT reach the message thread as one quit request per burst, and
// uninstalling gives the signals back to whoever had them before.
#include "QuitSignals.h"
#include "ShellTestSupport.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace
{

volatile sig_atomic_t previousHandlerHits[NSIG];

extern "C" void previousHandler(int sig)
{
    previousHandlerHits[sig] = previousHandlerHits[sig] + 1;
}

constexpr int handledSignals[] = {SIGTERM, SIGHUP, SIGINT};

class QuitSignalsTest : public ::testing::Test
{
protected:
    void TearDown() override { QuitSignals::uninstall(); }

    std::function<void()> counting()
    {
        return [this] {
            ++quits;
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        };
    }

    int quits = 0;
    bool onMessageThread = true;
};

} // namespace

TEST_F(QuitSignalsTest, EachSignalAsksForQuitOnTheMessageThread)
{
    ASSERT_TRUE(QuitSignals::install(counting()));
    struct
    {
        int sig;
        bool fromOutside; // kill() to the process, which may land on any of its threads
    } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGINT, false}, {SIGTERM, true}, {SIGHUP, true}, {SIGINT, true}};
    int expected = 0;
    for (const auto& c : cases)
    {
        ++expected;
        if (c.fromOutside)
            ASSERT_EQ(::kill(::getpid(), c.sig), 0);
        else
            ASSERT_EQ(::raise(c.sig), 0);
        EXPECT_TRUE(pumpUntil([&] { return quits == expected; }, 5000))
            << ::strsignal(c.sig) << (c.fromOutside ? " by kill" : " by raise");
    }
    EXPECT_TRUE(onMessageThread);
}

TEST_F(QuitSignalsTest, ABurstGivesOneRequestAndASignalWhileQuittingAnother)
{
    bool raisedWhileQuitting = false;
    ASSERT_TRUE(QuitSignals::install([&] {
        ++quits;
        if (!raisedWhileQuitting)
        {
            // The user presses Ctrl+C again while the program is on its way out.
            raisedWhileQuitting = true;
            ::raise(SIGINT);
        }
    }));
    // raise() runs the handler before it returns: all three are pending before the loop runs.
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    EXPECT_TRUE(pumpUntil([&] { return quits == 2; }, 5000));
    pumpMessages(50);
    EXPECT_EQ(quits, 2);
}

TEST_F(QuitSignalsTest, UninstallRestoresThePreviousHandlersAndDropsPendingSignals)
{
    // Stands for JUCE's own SIGINT handler and whatever else was there before.
    struct sigaction original[3];
    struct sigaction previous = {};
    previous.sa_handler = previousHandler;
    sigemptyset(&previous.sa_mask);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(::sigaction(handledSignals[i], &previous, &original[i]), 0);

    ASSERT_TRUE(QuitSignals::install(counting()));
    for (int sig : handledSignals)
    {
        struct sigaction now = {};
        ::sigaction(sig, nullptr, &now);
        EXPECT_NE(now.sa_handler, previousHandler) << ::strsignal(sig);
    }
    ::raise(SIGTERM); // arrives, but the loop does not run before uninstall
    QuitSignals::uninstall();

    for (int sig : handledSignals)
    {
        struct sigaction now = {};
        ::sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, previousHandler) << ::strsignal(sig);
        const int before = previousHandlerHits[sig];
        ::raise(sig);
        EXPECT_EQ(previousHandlerHits[sig], before + 1) << ::strsignal(sig);
    }

    // A later install does not inherit the signal that arrived before uninstall.
    ASSERT_TRUE(QuitSignals::install(counting()));
    pumpMessages(50);
    EXPECT_EQ(quits, 0);
    QuitSignals::uninstall();

    for (int i = 0; i < 3; ++i)
        ::sigaction(handledSignals[i], &original[i], nullptr);
}
