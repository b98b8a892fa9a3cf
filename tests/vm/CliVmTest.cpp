// The command-line companion on a real kernel sequencer: run as a process from /test, where the
// harness puts it with --with. "ports" must list the kernel's ports by the editor's names, and
// "send" must deliver exactly the dump's bytes at the virtual raw MIDI device behind the port.

#include "KTime.h"
#include "TorvexTables.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

const char* const kCli = "/test/torvex-midi5-cli";
const char* const kVirmidi0 = "Virtual Raw MIDI 0-0 : VirMIDI 0-0";

struct Started
{
    pid_t pid = -1;
    std::string outPath;
    std::string errPath;
};

// Starts the program with args, its output going to files in /tmp.
Started start(const std::vector<std::string>& args)
{
    static int n = 0;
    Started r;
    r.outPath = "/tmp/cli-" + std::to_string(++n) + ".out";
    r.errPath = "/tmp/cli-" + std::to_string(n) + ".err";
    r.pid = fork();
    if (r.pid == 0)
    {
        if (!std::freopen(r.outPath.c_str(), "w", stdout) || !std::freopen(r.errPath.c_str(), "w", stderr))
            _exit(127);
        std::vector<char*> argv = {const_cast<char*>(kCli)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kCli, argv.data());
        _exit(127);
    }
    return r;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Finished
{
    int status;
    std::string out;
    std::string err;
};

Finished finish(const Started& r)
{
    int status = 0;
    waitpid(r.pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), readAll(r.outPath),
            readAll(r.errPath)};
}

class CliVm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::access(kCli, X_OK) != 0)
            GTEST_SKIP() << kCli << " is not here: run the harness with --with <torvex-midi5-cli>";
        // The settings file of the editor must not decide anything here.
        setenv("HOME", "/tmp", 1);
        unsetenv("TORVEX_MIDI_SERVICE");
    }
};

} // namespace

TEST_F(CliVm, PortsListsTheKernelsPortsByTheEditorsNames)
{
    const Finished outputs = finish(start({"ports"}));
    ASSERT_EQ(outputs.status, 0) << outputs.err;
    EXPECT_NE(outputs.out.find("  Midi Through Port-0\n"), std::string::npos) << outputs.out;
    for (int d = 0; d < 4; ++d)
    {
        const std::string name =
            "  Virtual Raw MIDI 0-" + std::to_string(d) + " : VirMIDI 0-" + std::to_string(d) + "\n";
        EXPECT_NE(outputs.out.find(name), std::string::npos) << name << "in:\n" << outputs.out;
    }
    const Finished inputs = finish(start({"ports", "--inputs"}));
    ASSERT_EQ(inputs.status, 0) << inputs.err;
    EXPECT_NE(inputs.out.find("  Midi Through Port-0\n"), std::string::npos) << inputs.out;
}

TEST_F(CliVm, SendDeliversExactlyTheFilesBytesAtTheRawMidiDevice)
{
    // A file in the editor's normal form: what the device receives is exactly what it holds.
    std::vector<unsigned char> dump(Vn::TorvexDefaultTemplate, Vn::TorvexDefaultTemplate + 690);
    dump[36 * 2 - 35 + 2 + 4] = 127; // program 2, step 3: "Octave || +12 half steps"
    dump[687] = 5;
    {
        std::ofstream out("/tmp/vm-send.syx", std::ios::binary);
        out.write(reinterpret_cast<const char*>(dump.data()), (std::streamsize)dump.size());
    }

    const int fd = ::open("/dev/snd/midiC0D0", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> got;
    unsigned char buffer[1024];
    // The first read switches the device's input on.
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0)
        got.insert(got.end(), buffer, buffer + n);

    const std::uint64_t begin = Vn::getHighResolutionTime();
    const Started run = start({"send", "/tmp/vm-send.syx", "--port", kVirmidi0, "--no-wait"});
    const std::uint64_t deadline = begin + 10000000000ull;
    int status = 0;
    pid_t ended = 0;
    while (Vn::getHighResolutionTime() < deadline)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0)
        {
            n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                got.insert(got.end(), buffer, buffer + n);
        }
        if (ended == 0)
            ended = waitpid(run.pid, &status, WNOHANG);
        // Everything has arrived when the program has ended; read on a little for stray bytes.
        if (ended != 0 && got.size() >= dump.size())
            break;
    }
    ::close(fd);
    if (ended == 0)
        ended = waitpid(run.pid, &status, 0);
    const std::string out = readAll(run.outPath);
    const std::string err = readAll(run.errPath);
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_EQ(got, dump);
    EXPECT_NE(out.find("Sent 690 bytes to \"" + std::string(kVirmidi0) + "\" in "), std::string::npos) << out;
}

TEST_F(CliVm, SendToAPortThatDoesNotExistFailsWithAMessage)
{
    {
        std::ofstream out("/tmp/vm-default.syx", std::ios::binary);
        out.write(reinterpret_cast<const char*>(Vn::TorvexDefaultTemplate), 690);
    }
    const Finished byName =
        finish(start({"send", "/tmp/vm-default.syx", "--port", "No Such Port", "--no-wait"}));
    EXPECT_EQ(byName.status, 4);
    EXPECT_EQ(byName.err.rfind("MIDI OUT device \"No Such Port\" not found. Output ports: ", 0), 0u)
        << byName.err;
    EXPECT_NE(byName.err.find("\"Midi Through Port-0\""), std::string::npos) << byName.err;

    // An ALSA address reaches the port too; one that no port has does not.
    const Finished byAddress = finish(start({"send", "/tmp/vm-default.syx", "--port", "14:0", "--no-wait"}));
    EXPECT_EQ(byAddress.status, 0) << byAddress.err;
    EXPECT_NE(byAddress.out.find("Sent 690 bytes to \"Midi Through Port-0\""), std::string::npos)
        << byAddress.out;
    const Finished noAddress = finish(start({"send", "/tmp/vm-default.syx", "--port", "14:9", "--no-wait"}));
    EXPECT_EQ(noAddress.status, 4);
    EXPECT_EQ(noAddress.err.rfind("MIDI OUT device \"14:9\" not found.", 0), 0u) << noAddress.err;
}
