// A writer killed at random moments while it saves a dump file and the settings file, through
// the program's own save paths: each file must be the old or the new content, whole, every time;
// the temporary files of killed writers must go at the next save.
//
// TORVEX_KILL_COUNT (default 300), TORVEX_KILL_SEED (default: random, printed) and
// TORVEX_KILL_DIR (the folder for the files; default /dev/shm, else /tmp) set the run. A kill
// ends a process, not the machine: what the files hold then does not depend on fsync, so the
// memory file system serves as well as a disk and is many times faster.

#include "SaveLoop.h"
#include "TestFiles.h"
#include "TIniFile.h"
#include "TorvexDumpModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <random>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

unsigned long long envNumber(const char* name, unsigned long long def)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? std::strtoull(text, nullptr, 0) : def;
}

std::string readFile(const std::string& p)
{
    return Vn::readWholeTestFile(p);
}

// The names in folder d that WriteWholeFile gives temporary files of fileName.
std::set<std::string> tempFiles(const std::string& d, const std::string& fileName)
{
    std::set<std::string> temps;
    const std::string prefix = "." + fileName + ".";
    if (DIR* handle = opendir(d.c_str()))
    {
        while (dirent* e = readdir(handle))
        {
            const std::string n = e->d_name;
            if (n.size() == prefix.size() + 6 && n.compare(0, prefix.size(), prefix) == 0)
                temps.insert(n);
        }
        closedir(handle);
    }
    return temps;
}

void makeOld(const std::string& p)
{
    const timespec hourAgo{time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    ASSERT_EQ(0, utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW)) << p;
}

int removeEntry(const char* path, const struct stat*, int, FTW*)
{
    return std::remove(path);
}

// One saved file of the test: where it is and its two whole contents.
struct Target
{
    std::string dir;
    std::string name;
    std::string variants[2];
    int seen[2] = {0, 0};
    int leftTemp = 0; // kills after which a new temporary file of this target was there
    std::set<std::string> temps;

    std::string path() const { return dir + "/" + name; }
    // Which variant the file holds whole, or -1.
    int variantOnDisk(std::string& content) const
    {
        content = readFile(path());
        for (int v = 0; v < 2; ++v)
        {
            if (content == variants[v])
                return v;
        }
        return -1;
    }
};

// The save loop in a child process (fork; the test process runs no other thread), ready once
// it has written its byte to the pipe.
class Writer
{
public:
    // firstDump, firstSettings: the variant of each file's first save; cycles: how many (forever
    // when negative).
    Writer(const Target& dump, const Target& settings, int firstDump, int firstSettings, long cycles = -1)
    {
        const Vn::KString dumpPath(dump.path().c_str());
        const Vn::KString settingsPath(settings.path().c_str());
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::fflush(nullptr); // nothing buffered may be written twice
        pid = fork();
        if (pid == 0)
        {
            close(fds[0]);
            _exit(SaveLoop::runSaveLoop(dumpPath, settingsPath, firstDump, firstSettings, cycles, fds[1]));
        }
        close(fds[1]);
        readyFd = fds[0];
    }
    ~Writer()
    {
        if (readyFd >= 0)
            close(readyFd);
        if (pid > 0 && status == -1)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // 1 once the writer is about to save; 0 when it ended or did not report within 10 s.
    int waitReady()
    {
        pollfd p{readyFd, POLLIN, 0};
        char c = 0;
        return pid > 0 && poll(&p, 1, 10000) == 1 && read(readyFd, &c, 1) == 1;
    }
    // Ends the writer (SIGKILL) unless it already ended; returns its wait status.
    int killAndReap()
    {
        kill(pid, SIGKILL);
        return reap();
    }
    int reap()
    {
        int s = 0;
        if (waitpid(pid, &s, 0) == pid)
            status = s;
        return status;
    }

private:
    pid_t pid = -1;
    int readyFd = -1;
    int status = -1;
};

class KilledWhileSavingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TORVEX_KILL_DIR");
        if (base == nullptr || *base == 0)
            base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string templ = std::string(base) + "/killed-while-saving-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(&templ[0])) << templ;
        root = templ;
        dump.dir = root + "/Documents";
        dump.name = "live.syx";
        settings.dir = root + "/.Torvex Halden";
        settings.name = "Torvex MIDI 5.kvps";
        ASSERT_EQ(0, mkdir(dump.dir.c_str(), 0755));
        ASSERT_EQ(0, mkdir(settings.dir.c_str(), 0755));

        // The two whole contents of each file, as the program's save paths write them.
        for (int v = 0; v < 2; ++v)
        {
            Vn::TorvexDumpModel model;
            SaveLoop::makeDumpModel(model, v);
            model.save(Vn::KString(dump.path().c_str()));
            dump.variants[v] = readFile(dump.path());
            ASSERT_EQ(690u, dump.variants[v].size());
            ASSERT_EQ(1, SaveLoop::saveSettings(Vn::KString(settings.path().c_str()), v));
            settings.variants[v] = readFile(settings.path());
        }
        ASSERT_NE(dump.variants[0], dump.variants[1]);
        ASSERT_NE(settings.variants[0], settings.variants[1]);
        // A after B gives the same bytes as A alone: the loop's files can only be these two.
        ASSERT_EQ(1, SaveLoop::saveSettings(Vn::KString(settings.path().c_str()), 0));
        ASSERT_EQ(settings.variants[0], readFile(settings.path()));
        Vn::TorvexDumpModel model;
        SaveLoop::makeDumpModel(model, 0);
        model.save(Vn::KString(dump.path().c_str()));
    }
    void TearDown() override { nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

    // The variant of each file on disk; -1 when a file is neither.
    struct OnDisk
    {
        int dump = 0;
        int settings = 0;
    };

    // Checks both files after a kill and counts the temporary files it left; returns the
    // variant of each on disk.
    OnDisk checkAfterKill(int kill)
    {
        OnDisk onDisk;
        for (Target* t : {&dump, &settings})
        {
            std::string content;
            const int v = t->variantOnDisk(content);
            if (v == -1)
            {
                ADD_FAILURE() << "kill " << kill << ": " << t->path() << " is neither content but "
                              << content.size() << " bytes:\n"
                              << content;
                return {-1, -1};
            }
            ++t->seen[v];
            (t == &dump ? onDisk.dump : onDisk.settings) = v;

            std::set<std::string> now = tempFiles(t->dir, t->name);
            int added = 0;
            for (const std::string& n : now)
                added += t->temps.count(n) == 0;
            // One save at a time: a killed writer leaves at most one of each target.
            EXPECT_LE(added, 1) << "kill " << kill << ": " << t->name;
            t->leftTemp += added;
            t->temps = now;
        }
        Vn::TIniFile ini(Vn::KString(settings.path().c_str()));
        EXPECT_EQ(1, ini.ReadFromFileNoException());
        const int v = readFile(settings.path()) == settings.variants[0] ? 0 : 1;
        EXPECT_EQ("", SaveLoop::settingsMismatch(ini, v)) << "kill " << kill;
        Vn::TorvexDumpModel model;
        EXPECT_NO_THROW(model.load(Vn::KString(dump.path().c_str()))) << "kill " << kill;
        return onDisk;
    }

    std::string root;
    Target dump;
    Target settings;
};

TEST_F(KilledWhileSavingTest, FilesStayWholeAndLeftoversGoAtTheNextSave)
{
    const unsigned long long count = envNumber("TORVEX_KILL_COUNT", 300);
    const unsigned long long seed = envNumber("TORVEX_KILL_SEED", std::random_device{}());
    SCOPED_TRACE(::testing::Message() << "TORVEX_KILL_SEED=" << seed << " TORVEX_KILL_COUNT=" << count);

    // How long one cycle (a dump save and a settings save) takes here: the kill delays spread
    // over several cycles (at least 2 ms, as a start-up and the scheduler blur the moment
    // anyway), so kills land at every point of both saves.
    const int calibrationCycles = 20;
    long long cycleUs = 0;
    {
        Writer writer(dump, settings, 1, 1, calibrationCycles);
        ASSERT_EQ(1, writer.waitReady());
        const Clock::time_point start = Clock::now();
        const int status = writer.reap();
        cycleUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count() /
                  calibrationCycles;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    const int maxDelayUs = static_cast<int>(std::max<long long>(8 * cycleUs, 2000));

    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> delay(0, maxDelayUs);
    // The files hold A (SetUp) and, after the calibration's even number of cycles, A again.
    OnDisk onDisk;
    const Clock::time_point start = Clock::now();
    for (unsigned long long kill = 0; kill < count; ++kill)
    {
        // Each writer starts each file with the content it does not hold, so every kill can catch
        // a change of either.
        Writer writer(dump, settings, 1 - onDisk.dump, 1 - onDisk.settings);
        ASSERT_EQ(1, writer.waitReady()) << "kill " << kill << ": the writer did not start";
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        const int status = writer.killAndReap();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "kill " << kill << ": the writer ended by itself, status " << status;
        onDisk = checkAfterKill(static_cast<int>(kill));
        if (onDisk.dump == -1 || HasFailure())
            return;
    }
    const double perKillMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / static_cast<double>(count);

    // Every kill left whole files; both contents were seen, so the writer did replace them.
    for (const Target* t : {&dump, &settings})
    {
        EXPECT_GT(t->seen[0], 0) << t->name;
        EXPECT_GT(t->seen[1], 0) << t->name;
    }
    // Kills that land mid-write leave temporary files; once old enough the next save of the
    // same file removes them all.
    EXPECT_GT(dump.leftTemp + settings.leftTemp, 0) << "no kill landed mid-write";
    const std::set<std::string> dumpTemps = tempFiles(dump.dir, dump.name);
    const std::set<std::string> settingsTemps = tempFiles(settings.dir, settings.name);
    for (const std::string& n : dumpTemps)
        makeOld(dump.dir + "/" + n);
    for (const std::string& n : settingsTemps)
        makeOld(settings.dir + "/" + n);
    EXPECT_GT(dumpTemps.size() + settingsTemps.size(), 0u);
    {
        Vn::TorvexDumpModel model;
        SaveLoop::makeDumpModel(model, 1);
        model.save(Vn::KString(dump.path().c_str()));
        ASSERT_EQ(1, SaveLoop::saveSettings(Vn::KString(settings.path().c_str()), 1));
    }
    const size_t dumpTempsAfter = tempFiles(dump.dir, dump.name).size();
    const size_t settingsTempsAfter = tempFiles(settings.dir, settings.name).size();
    EXPECT_EQ(0u, dumpTempsAfter);
    EXPECT_EQ(0u, settingsTempsAfter);
    EXPECT_EQ(dump.variants[1], readFile(dump.path()));
    EXPECT_EQ(settings.variants[1], readFile(settings.path()));

    std::printf("[ figures  ] %llu kills (seed %llu), one save cycle %lld us, kill delay 0..%d us, "
                "%.2f ms per kill\n"
                "[ figures  ] whole after every kill: dump A %d / B %d, settings A %d / B %d\n"
                "[ figures  ] kills that left a temporary file: dump %d, settings %d; "
                "before the last save %zu + %zu were there, after it %zu + %zu\n",
                count, seed, cycleUs, maxDelayUs, perKillMs, dump.seen[0], dump.seen[1], settings.seen[0],
                settings.seen[1], dump.leftTemp, settings.leftTemp, dumpTemps.size(), settingsTemps.size(),
                dumpTempsAfter, settingsTempsAfter);
}

} // namespace
