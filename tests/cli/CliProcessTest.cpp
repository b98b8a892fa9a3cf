// Runs the built torvex-midi5-cli as a process: every command's output and exit status on good and
// bad files, import errors with their line numbers, the round trip, and sends on the virtual MIDI
// service (which records what left the port when TORVEX_VIRTUAL_MIDI_RECORD names a file).

#include "CliTestSupport.h"
#include "TIniFile.h"
#include "TMidiAlias.h"
#include "TorvexDumpModel.h"
#include "TorvexDumpText.h"
#include "TorvexTables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef TORVEX_CLI_PATH
#error "TORVEX_CLI_PATH must name the built program"
#endif

using namespace Vn;

namespace
{

using Model = TorvexDumpModel;

// What one run of the program left behind: exit status, both output streams and the time from
// before the fork until the process was reaped.
struct Result
{
    // The program's exit status, or 128 plus the signal number if a signal ended it. It is -1
    // until run sets it.
    int status = -1;
    std::string out;
    std::string err;
    double seconds = 0;
};

// Reads the whole file unchanged. A file that cannot be opened gives an empty string, so a
// comparison with "" does not tell an empty file from a missing one.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held, so a test can reuse a name between cases.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Keeps zero bytes, since the length comes from the iterators. The result compares directly with
// what readFile returns.
std::string asString(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// Where the program's standard streams go besides the default (standard output and error
// caught in files, standard input the test's).
struct Streams
{
    std::string output; // a file for standard output instead ("/dev/full")
    bool piped = false; // standard input from a pipe that is fed input
    std::string input;
};

// Each test works in a folder of its own, which is also HOME (so the editor's settings file is the
// test's) and the working folder of the program.
class CliProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp puts the real name in place of the X characters.
        char templ[] = "/tmp/torvex-cli-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        // The template is a plain byte array without a terminator, so its end comes from DumpSize.
        // Most send and diff cases start from this file.
        writeFile(path("default.syx"),
                  std::string(TorvexDefaultTemplate, TorvexDefaultTemplate + Model::DumpSize));
    }
    // Takes the settings file, the captured streams and the recorded MIDI bytes along, so nothing
    // remembered in one test reaches the next.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Runs the program with args in dir; env entries ("NAME=value") are added to a clean
    // environment that has HOME=dir and the virtual MIDI service, and win over those.
    Result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               const Streams& streams = {}) const
    {
        const std::string outPath = streams.output.empty() ? path(".stdout") : streams.output;
        const std::string errPath = path(".stderr");
        int feed[2] = {-1, -1};
        if (streams.piped && pipe(feed) != 0)
            return Result{};
        const auto begin = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0)
        {
            if (chdir(dir.c_str()) != 0 || !std::freopen(outPath.c_str(), "w", stdout) ||
                !std::freopen(errPath.c_str(), "w", stderr))
                _exit(127);
            if (streams.piped &&
                (dup2(feed[0], STDIN_FILENO) < 0 || close(feed[0]) != 0 || close(feed[1]) != 0))
                _exit(127);
            // The first entry of a name is the one the program sees.
            std::vector<std::string> envs = env;
            envs.insert(envs.end(), {"HOME=" + dir, "TORVEX_MIDI_SERVICE=virtual", "PATH=/usr/bin:/bin"});
            std::vector<char*> argv = {const_cast<char*>(TORVEX_CLI_PATH)};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (auto& e : envs)
                envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            execve(TORVEX_CLI_PATH, argv.data(), envp.data());
            _exit(127);
        }
        pid_t feeder = -1;
        if (streams.piped)
        {
            close(feed[0]);
            // A writer of its own: the program may stop reading (and end) before the input ends.
            feeder = fork();
            if (feeder == 0)
            {
                signal(SIGPIPE, SIG_DFL);
                size_t done = 0;
                while (done < streams.input.size())
                {
                    const ssize_t n =
                        write(feed[1], streams.input.data() + done, streams.input.size() - done);
                    if (n <= 0)
                        _exit(1);
                    done += (size_t)n;
                }
                _exit(0);
            }
            close(feed[1]);
        }
        Result r;
        int status = 0;
        // A command that should have ended long ago (a server that kept serving) is ended.
        const auto deadline = begin + std::chrono::seconds(60);
        while (waitpid(pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            usleep(2000);
        }
        if (feeder > 0)
            waitpid(feeder, nullptr, 0);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (streams.output.empty())
            r.out = readFile(outPath);
        r.err = readFile(errPath);
        return r;
    }

    // The editor's settings file remembering port as its MIDI output.
    void rememberPort(const std::string& port) const
    {
        // Expects to make the folder itself, so it can be called once per test and not after
        // rememberSendSpeed. A failed ASSERT leaves only this helper, and the test goes on with
        // the failure recorded.
        ASSERT_EQ(mkdir(path(".Torvex Halden").c_str(), 0700), 0);
        TIniFile ini(KString(path(".Torvex Halden/Torvex MIDI 5.kvps").c_str()));
        // The alias ties the fixed name "MIDI Output Device" to the port. The program looks the
        // port up through this entry when --port is left out.
        TMidiAlias alias(KString("MIDI Output Device"), KString(port.c_str()), AliasMidiOut);
        alias.saveToIniFile(ini, 0);
        ASSERT_EQ(ini.WriteToFile(), 1);
    }

    // The editor's send speed in its settings file.
    void rememberSendSpeed(const std::string& percent) const
    {
        // The result is ignored because the folder may exist already: the speed test calls this
        // for more than one case.
        mkdir(path(".Torvex Halden").c_str(), 0700);
        TIniFile ini(KString(path(".Torvex Halden/Torvex MIDI 5.kvps").c_str()));
        // Reads what is there first, so that other settings survive the rewrite. On the first call
        // there is no file yet, and this variant does not throw for that.
        ini.ReadFromFileNoException();
        ini.WriteString("Current", "SendSpeed", KString(percent.c_str()));
        ASSERT_EQ(ini.WriteToFile(), 1);
    }

    std::string dir;
};

// A dump the editor accepts but does not keep as it is: unknown values, a "Different Settings"
// program with pedal bytes, a pedal program whose setting bytes differ.
Bytes unusualDump()
{
    Bytes d = defaultDump();
    // The fixed seed gives the same bytes on every call. The tests need that, as they write one
    // call's dump to a file and compare the result with another call's.
    std::mt19937 rng(7);
    // Program p has its marker at 36 * p - 35, so at 1 for program 1 and 649 for program 19.
    // Starting i at 1 spares the markers, without which the dump would be refused; the last byte
    // changed is 684.
    for (int p = 1; p <= 19; ++p)
        for (int i = 1; i < 36; ++i)
            d[(size_t)(36 * p - 35 + i)] = (uint8_t)(rng() % 256);
    // 37 is the marker of program 2, and the byte after it is the type. Value 5 is "Different
    // Settings".
    d[37 + 1] = 5;
    // The base channel byte, set to a value that has no name in the text form and is shown there
    // as "value 15".
    d[688] = 15;
    return d;
}

} // namespace

TEST_F(CliProcess, HelpVersionAndUsage)
{
    // out and err are parts to be found in the streams, not the whole text. An empty string is
    // found in any text, so it leaves that stream unchecked.
    struct Case
    {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Exit status: 0 success", ""},
        {{"help"}, 0, "Usage: torvex-midi5-cli COMMAND", ""},
        {{"--version"}, 0, "torvex-midi5-cli 2.0\n", ""},
        {{}, 2, "", "no command given"},
        {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
        {{"check", "--help"}, 0, "Usage: torvex-midi5-cli check FILE...", ""},
        {{"show", "--help"}, 0, "Usage: torvex-midi5-cli show FILE.syx", ""},
        {{"import", "--help"}, 0, "Usage: torvex-midi5-cli import TEXT -o FILE.syx", ""},
        {{"new", "--help"}, 0, "Usage: torvex-midi5-cli new -o FILE.syx", ""},
        {{"diff", "--help"}, 0, "Usage: torvex-midi5-cli diff A B", ""},
        {{"ports", "--help"}, 0, "Usage: torvex-midi5-cli ports [--inputs]", ""},
        {{"send", "--help"}, 0, "Usage: torvex-midi5-cli send FILE.syx", ""},
        {{"web", "--help"}, 0, "Usage: torvex-midi5-cli web [--port N] [--open]", ""},
        {{"check"}, 2, "", "torvex-midi5-cli check: no file given"},
        {{"show", "a", "b"}, 2, "", "give exactly one file"},
        {{"import", "a.txt"}, 2, "", "with -o FILE.syx"},
        {{"import", "a.txt", "-o"}, 2, "", "option -o needs a value"},
        {{"new", "--bogus", "-o", "x.syx"}, 2, "", "unknown option --bogus"},
        {{"diff", "a"}, 2, "", "give exactly two files"},
        {{"send"}, 2, "", "give exactly one dump file"},
        {{"ports", "extra"}, 2, "", "unexpected argument extra"},
        // Another command's name is an argument too, not a second command.
        {{"ports", "check"}, 2, "", "torvex-midi5-cli ports: unexpected argument check"},
        {{"new", "-o", "x.syx", "extra"}, 2, "", "torvex-midi5-cli new: unexpected argument extra"},
        {{"send", "a.syx", "--port"}, 2, "", "torvex-midi5-cli send: option --port needs a value"},
        {{"send", "a.syx", "--speed", "5"}, 2, "", "--speed takes a whole percent of the wire speed from 10 to 100, not 5"},
        {{"send", "a.syx", "--speed", "half"}, 2, "", "from 10 to 100, not half"},
        {{"send", "a.syx", "--speed"}, 2, "", "torvex-midi5-cli send: option --speed needs a value"},
        {{"diff", "a", "-x", "b"}, 2, "", "torvex-midi5-cli diff: unknown option -x"},
        // Help wins over the mistakes around it.
        {{"show", "a", "b", "--bogus", "-h"}, 0, "Usage: torvex-midi5-cli show FILE.syx", ""},
    };
    for (const Case& c : cases)
    {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Each usage error must also end by pointing to the help. The closing quote belongs to the
        // quoted command in that hint.
        if (c.status == 2)
        {
            EXPECT_NE(r.err.find("--help'"), std::string::npos) << r.err;
        }
    }
}

TEST_F(CliProcess, CheckGivesTheEditorsMessagesAndStatus)
{
    Bytes markers = defaultDump();
    markers[689] = 0;
    Bytes program7 = defaultDump();
    program7[36 * 7 - 35] = 8;
    writeFile(path("long.syx"), asString(defaultDump()) + "x");
    writeFile(path("empty.syx"), "");
    writeFile(path("mk2.syx"), std::string(546, 'x'));
    writeFile(path("markers.syx"), asString(markers));
    writeFile(path("program7.syx"), asString(program7));
    writeFile(path("unusual.syx"), asString(unusualDump()));
    mkdir(path("folder.syx").c_str(), 0700);

    struct Case
    {
        std::string file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"default.syx", "default.syx: valid\n"},
        {"unusual.syx", "unusual.syx: valid\n"},
        {"long.syx", "Error loading file 'long.syx':\nNot a valid template file: wrong size\n"},
        {"empty.syx", "Error loading file 'empty.syx':\nNot a valid template file: wrong size\n"},
        {"mk2.syx",
         "Error loading file 'mk2.syx':\nNot a valid template file: seems to be a Torvex MIDI 2 template\n"},
        {"markers.syx",
         "Error loading file 'markers.syx':\nNot a valid template file: MIDI markers missing\n"},
        {"program7.syx",
         "Error loading file 'program7.syx':\nNot a valid template file: invalid program marker\n"},
    };
    std::vector<std::string> all;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const Result r = run({"check", c.file});
        const bool valid = c.message.find(": valid") != std::string::npos;
        EXPECT_EQ(r.status, valid ? 0 : 1);
        EXPECT_EQ(r.out.rfind(c.message, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
        all.push_back(c.file);
    }
    // Several files: every one reported in order, the status says whether all were valid.
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), all.begin(), all.end());
    Result r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.out.find("default.syx: valid"), r.out.find("'long.syx'"));
    EXPECT_LT(r.out.find("'markers.syx'"), r.out.find("'program7.syx'"));
    EXPECT_EQ(run({"check", "default.syx", "unusual.syx"}).status, 0);

    // A file that cannot be read at all gets no verdict: its message goes to standard error, with
    // the status show gives it. The others are still checked.
    const std::vector<Case> unreadable = {
        {"missing.syx",
         "Error loading file 'missing.syx':\ncannot open 'missing.syx': No such file or directory\n"},
        {"folder.syx", "Error loading file 'folder.syx':\nError: cannot load a folder.\n"},
    };
    for (const Case& c : unreadable)
    {
        SCOPED_TRACE(c.file);
        r = run({"check", c.file});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message);
        const Result shown = run({"show", c.file});
        EXPECT_EQ(shown.status, r.status);
        EXPECT_EQ(shown.err, c.message);
    }
    r = run({"check", "missing.syx", "long.syx", "default.syx"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out,
              "Error loading file 'long.syx':\nNot a valid template file: wrong size\ndefault.syx: valid\n");
    EXPECT_EQ(r.err, unreadable[0].message);
}

TEST_F(CliProcess, ShowImportNewRoundTrip)
{
    writeFile(path("unusual.syx"), asString(unusualDump()));
    const Result shown = run({"show", "unusual.syx"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("[Program 2]\nProgram Type: Different Settings\n"), std::string::npos);
    EXPECT_NE(shown.out.find("Whammy MIDI Base Channel: value 15\n"), std::string::npos);
    // The text goes back in exactly as show printed it, so whatever show writes, import has to
    // accept.
    writeFile(path("unusual.txt"), shown.out);

    // The longer file that was there is replaced by exactly the 690 bytes of the normal form.
    writeFile(path("back.syx"), std::string(2000, 'z'));
    const Result imported = run({"import", "unusual.txt", "-o", "back.syx"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    // A successful import is silent on both streams.
    EXPECT_EQ(imported.out + imported.err, "");
    // Compared with the normal form, not with the original bytes: values the settings do not use
    // are lost on the way through the text.
    EXPECT_EQ(readFile(path("back.syx")), asString(normalForm(unusualDump())));
    // Normalising must not change anything visible, so the imported dump shows the same text as
    // the original.
    EXPECT_EQ(run({"show", "back.syx"}).out, shown.out);

    // The long form of -o with its value attached, which the other cases do not use.
    const Result made = run({"new", "--output=new.syx"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(readFile(path("new.syx")), asString(defaultDump()));

    // Files that cannot be read or written: the file and the system's reason, in the editor's frame.
    mkdir(path("taken.syx").c_str(), 0700);
    struct Case
    {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> failures = {
        {{"show", "missing.syx"},
         "Error loading file 'missing.syx':\ncannot open 'missing.syx': No such file or directory\n"},
        {{"show", "unusual.txt"},
         "Error loading file 'unusual.txt':\nNot a valid template file: wrong size\n"},
        {{"import", "missing.txt", "-o", "x.syx"},
         "Error loading file 'missing.txt':\ncannot open 'missing.txt': No such file or directory\n"},
        {{"diff", "default.syx", "missing.txt"},
         "Error loading file 'missing.txt':\ncannot open 'missing.txt': No such file or directory\n"},
        {{"new", "-o", "no/such/folder/x.syx"},
         "Error saving file 'no/such/folder/x.syx':\ncannot write 'no/such/folder/x.syx': the folder "
         "'no/such/folder' does not exist\n"},
        {{"import", "unusual.txt", "-o", "no/such/x.syx"},
         "Error saving file 'no/such/x.syx':\ncannot write 'no/such/x.syx': the folder 'no/such' does not "
         "exist\n"},
        {{"new", "-o", "taken.syx"},
         "Error saving file 'taken.syx':\ncannot write 'taken.syx': Is a directory\n"},
        {{"new", "-o", "/dev/full"},
         "Error saving file '/dev/full':\ncannot write '/dev/full': not a regular file\n"},
    };
    for (const Case& c : failures)
    {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
        const Result r = run(c.args);
        // 3 stands for a file that could not be loaded or saved. show gives it even for a dump of
        // the wrong size, where check answers 1.
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// "-" is standard input for the commands that read and standard output for -o.
TEST_F(CliProcess, DashIsStandardInputAndOutput)
{
    const std::string dump = asString(normalForm(unusualDump()));
    writeFile(path("unusual.syx"), dump);
    const std::string text = run({"show", "unusual.syx"}).out;
    ASSERT_NE(text, "");
    Streams fromDump{"", true, dump};
    Streams fromText{"", true, text};

    Result r = run({"show", "-"}, {}, fromDump);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text);
    r = run({"check", "-", "default.syx"}, {}, fromDump);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "-: valid\ndefault.syx: valid\n");
    r = run({"import", "-", "-o", "-"}, {}, fromText);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dump);
    r = run({"new", "-o", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, asString(defaultDump()));
    r = run({"diff", "default.syx", "-"}, {}, fromText);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, run({"diff", "default.syx", "unusual.syx"}).out);
    const std::string record = path("sent.bin");
    r = run({"send", "-", "--port", "Virtual Loopback", "--no-wait"},
            {"TORVEX_VIRTUAL_MIDI_RECORD=" + record}, fromDump);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(record), dump);

    // What comes in is judged as a file is: a text where a dump belongs, nothing at all.
    r = run({"show", "-"}, {}, fromText);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "Error loading file '-':\nNot a valid template file: wrong size\n");
    r = run({"check", "-"}, {}, Streams{"", true, ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error loading file '-':\nNot a valid template file: wrong size\n");
    r = run({"diff", "-", "-"}, {}, fromText);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("standard input ('-') can be read only once"), std::string::npos) << r.err;
}

// A dump is 690 bytes and a text form at most 1 MiB: a larger file or stream gets its message at
// once, without being read (a sparse file of 3 GB would otherwise be "larger than 2 GB").
TEST_F(CliProcess, FilesLargerThanTheirKindAreRefusedUnread)
{
    for (const char* name : {"huge.syx", "huge.txt"})
    {
        writeFile(path(name), "");
        ASSERT_EQ(truncate(path(name).c_str(), 3LL << 30), 0);
    }
    const std::string wrongSize = "Not a valid template file: wrong size\n";
    const std::string tooLarge = "too large for the text form of a dump (more than 1 MiB)\n";
    const Streams bigStream{"", true, std::string((1 << 20) + 1, '#')};
    struct Case
    {
        std::vector<std::string> args;
        bool piped;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"check", "huge.syx"}, false, 1, "Error loading file 'huge.syx':\n" + wrongSize, ""},
        {{"show", "huge.syx"}, false, 3, "", "Error loading file 'huge.syx':\n" + wrongSize},
        {{"send", "huge.syx", "--no-wait"}, false, 3, "", "Error loading file 'huge.syx':\n" + wrongSize},
        {{"diff", "huge.syx", "default.syx"}, false, 3, "", "Error loading file 'huge.syx':\n" + wrongSize},
        {{"import", "huge.txt", "-o", "x.syx"}, false, 3, "", "Error loading file 'huge.txt':\n" + tooLarge},
        {{"diff", "default.syx", "huge.txt"}, false, 3, "", "Error loading file 'huge.txt':\n" + tooLarge},
        {{"show", "-"}, true, 3, "", "Error loading file '-':\n" + wrongSize},
        {{"import", "-", "-o", "x.syx"}, true, 3, "", "Error loading file '-':\n" + tooLarge},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Result r = run(c.args, {}, c.piped ? bigStream : Streams{});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    struct stat written;
    EXPECT_NE(stat(path("x.syx").c_str(), &written), 0);
}

// Output that cannot be written fails the command, whatever it wrote: on a full disk (/dev/full)
// every command that prints says so and ends with status 3.
TEST_F(CliProcess, OutputThatCannotBeWrittenFailsTheCommand)
{
    writeFile(path("unusual.syx"), asString(unusualDump()));
    writeFile(path("unusual.txt"), run({"show", "unusual.syx"}).out);
    mkdir(path("page").c_str(), 0700);
    writeFile(path("page/index.html"), "<!doctype html>");
    const std::vector<std::vector<std::string>> commands = {
        {"show", "default.syx"},
        {"check", "default.syx"},
        {"check", "default.syx", "unusual.txt"},
        {"diff", "default.syx", "unusual.syx"},
        {"new", "-o", "-"},
        {"import", "unusual.txt", "-o", "-"},
        {"ports"},
        {"send", "default.syx", "--port", "Virtual Loopback", "--no-wait"},
        {"web", "--port", "0", "--root", "page"},
        {"--help"},
        {"--version"},
        {"check", "--help"},
    };
    for (const auto& args : commands)
    {
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const Result r = run(args, {}, Streams{"/dev/full", false, ""});
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find("torvex-midi5-cli: cannot write to standard output: No space left on device\n"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(CliProcess, ImportRefusesMistakesWithLineNumbersAndWritesNothing)
{
    // A text that is valid as it stands, so the one replacement made below is the only mistake in
    // each case.
    const std::string good = TorvexDumpText::writeText(TorvexDefaultTemplate);
    struct Case
    {
        std::string from;
        std::string to;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"Step 4: Unison", "Step 4: Octave Upp",
         "Error loading file 'edited.txt':\nline 18: Step 4: \"Octave Upp\" is not a value of this setting. "
         "Did you "
         "mean \"Octave || +12 half steps\"?\nAccepted: \"Unison\", "},
        {"Output Type: Whammy Only", "Output Type: Whammy and Clock",
         "Error loading file 'edited.txt':\nline 7: Output Type: \"Whammy and Clock\" is not a value of this "
         "setting. Did you mean \"Whammy & Clock\"?\nAccepted: \"Whammy Only\", \"Whammy & Clock\", or"},
        {"[Program 3]", "[Programme 3]",
         "Error loading file 'edited.txt':\nline 54: unknown section [Programme 3]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.to);
        std::string text = good;
        text.replace(text.find(c.from), c.from.size(), c.to);
        writeFile(path("edited.txt"), text);
        // Old content in the output file shows that a refused import neither empties nor
        // overwrites it.
        writeFile(path("kept.syx"), "previous");
        const Result r = run({"import", "edited.txt", "-o", "kept.syx"});
        EXPECT_EQ(r.status, 3);
        // Only the beginning is compared, since the list of accepted values can go on for long
        // after it.
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ(readFile(path("kept.syx")), "previous");
    }
}

TEST_F(CliProcess, DiffListsSettingsInTheEditorsWords)
{
    Bytes changed = defaultDump();
    changed[687] = 5;                   // Output Type
    // Offset 74, the type byte of program 3, one after its marker at 73.
    changed[36 * 3 - 35 + 1] = 5;       // program 3 becomes "Different Settings"
    // Offset 117. The steps are pairs of bytes from two after the marker on: pedal byte, then
    // setting byte. The pedal byte of step 4 is thus 6 further on.
    changed[36 * 4 - 35 + 2 + 6] = 127; // program 4, step 4
    writeFile(path("changed.syx"), asString(changed));
    // Differences the editor does not keep do not count: pedal bytes of a "Different Settings"
    // program, setting bytes after step 1 of a pedal program.
    Bytes invisible = changed;
    // The pedal byte of step 1 in program 3, which no longer counts now that the type is
    // "Different Settings".
    invisible[36 * 3 - 35 + 2] = 99;
    // Offset 120, the setting byte of step 5 in program 4: 3 after the marker for step 1, and 8
    // more for four steps.
    invisible[36 * 4 - 35 + 3 + 8] = 60;
    writeFile(path("invisible.syx"), asString(invisible));
    // The same settings as text, so that diff is also tried with a text on one side and a dump on
    // the other.
    writeFile(path("changed.txt"), TorvexDumpText::writeText(changed.data()));

    const Result same = run({"diff", "changed.syx", "invisible.syx"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(run({"diff", "changed.txt", "invisible.syx"}).status, 0);

    // Status 1 means that differences were found; 0 is kept for equal settings and 3 for files
    // that cannot be loaded.
    const Result r = run({"diff", "default.syx", "changed.txt"});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> lines = {
        "Device, Output Type: Whammy Only -> Whammy & Clock\n",
        "Program 3, Program Type: Loop, No Portamento -> Different Settings\n",
        "Program 3, Base Setting: Octave Up -> [not applicable]\n",
        "Program 3, Step 1: Unison -> Octave Up - ON\n",
        "Program 4, Step 4: Unison -> Octave || +12 half steps\n",
    };
    for (const auto& l : lines)
        EXPECT_NE(r.out.find(l), std::string::npos) << l << "\nin:\n" << r.out;
    // One line each for the output type, program 3's type and its base setting, then its 16 steps,
    // then step 4 of program 4: 20 lines. Surplus differences would show up here.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 1 + 1 + 16 + 1) << r.out;

    // A section without its settings. The file must be refused with the first missing setting, not
    // compared with gaps in it.
    writeFile(path("broken.txt"), "[Device]\n");
    const Result bad = run({"diff", "default.syx", "broken.txt"});
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(
        bad.err.find("Error loading file 'broken.txt':\nline 1: Loop Portamento Rate: missing in [Device]"),
        std::string::npos)
        << bad.err;
}

TEST_F(CliProcess, PortsListsTheVirtualPortAndMarksTheRememberedOne)
{
    Result r = run({"ports"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "  Virtual Loopback\n");
    // Nothing is remembered yet, so both lists start with two blanks where the star would be.
    EXPECT_EQ(run({"ports", "--inputs"}).out, "  Virtual Loopback\n");

    rememberPort("Virtual Loopback");
    r = run({"ports"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "* Virtual Loopback\n");
    // The remembered port is an output, so the input of the same name stays unmarked.
    EXPECT_EQ(run({"ports", "--inputs"}).out, "  Virtual Loopback\n");
}

TEST_F(CliProcess, SendDeliversTheDumpAndReturnsOnlyAfterItsWireTime)
{
    writeFile(path("unusual.syx"), asString(unusualDump()));
    const std::string record = path("sent.bin");
    // With --no-wait the program does not stay for the time the device needs to store the
    // settings. The measured time is then mostly the transfer.
    const Result r = run({"send", "unusual.syx", "--port", "Virtual Loopback", "--no-wait"},
                         {"TORVEX_VIRTUAL_MIDI_RECORD=" + record});
    ASSERT_EQ(r.status, 0) << r.err;
    // What the editor's SEND sends: the composed dump, not the file's bytes.
    EXPECT_EQ(readFile(record), asString(normalForm(unusualDump())));
    EXPECT_NE(r.out.find("Sent 690 bytes to \"Virtual Loopback\" in "), std::string::npos) << r.out;
    // 690 bytes at 320 us each leave over 220.8 ms after the port took them.
    EXPECT_GE(r.seconds, 0.2208);
    // Takes the number after " in ", which is four characters long. atof stops at the unit behind
    // it.
    const double reported = std::atof(r.out.substr(r.out.find(" in ") + 4).c_str());
    EXPECT_GE(reported, 220.8) << r.out;
}

// A slower speed, given or remembered by the editor, stretches the send: 690 bytes at 50 % take
// 441.6 ms, at 25 % 883.2 ms; the bytes are the same.
TEST_F(CliProcess, SendAtASlowerSpeedTakesLongerAndSaysSo)
{
    // The default file is replaced by a dump already in normal form, so the recorded bytes must
    // match the file itself at every speed.
    writeFile(path("default.syx"), asString(normalForm(unusualDump())));
    struct Case
    {
        std::vector<std::string> args;
        const char* remembered; // the editor's SendSpeed; null: none
        double wireMs;
        std::string says;
    };
    // The order matters, because a remembered speed stays in the settings file. The first case
    // needs it absent, and the third shows that --speed 100 wins over the 25 that is still
    // remembered.
    const std::vector<Case> cases = {
        {{"--speed", "50"}, nullptr, 441.6, " at 50% speed."},
        {{}, "25", 883.2, " at 25% speed."},
        {{"--speed", "100"}, "25", 220.8, " ms.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.says);
        if (c.remembered != nullptr)
            rememberSendSpeed(c.remembered);
        // A file for each case, named by the whole milliseconds (sent-441.bin, sent-883.bin,
        // sent-220.bin), so no case can pass on the bytes of an earlier one.
        const std::string record = path("sent-" + std::to_string((int)c.wireMs) + ".bin");
        std::vector<std::string> args = {"send", "default.syx", "--port", "Virtual Loopback", "--no-wait"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args, {"TORVEX_VIRTUAL_MIDI_RECORD=" + record});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(record), asString(normalForm(unusualDump())));
        const double reported = std::atof(r.out.substr(r.out.find(" in ") + 4).c_str());
        // The lower bound is exact, as the bytes cannot leave faster. The upper one allows a
        // second for a busy machine.
        EXPECT_GE(reported, c.wireMs) << r.out;
        EXPECT_LT(reported, c.wireMs + 1000) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

TEST_F(CliProcess, SendFailuresGiveAMessageAndStatus)
{
    struct Case
    {
        std::vector<std::string> args;
        // True to store the port in the settings file before the run. It stays there for later
        // cases, so the case that sets it has to come after the one that expects no remembered
        // port.
        bool remember;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"send", "default.syx", "--port", "No Such Port", "--no-wait"},
         false,
         4,
         "MIDI OUT device \"No Such Port\" not found. Output ports: \"Virtual Loopback\".\n"},
        {{"send", "default.syx", "--port", "128:0", "--no-wait"},
         false,
         4,
         "MIDI OUT device \"128:0\" not found. Output ports: \"Virtual Loopback\".\n"},
        // No port named and none remembered: the ports to choose from, and how.
        {{"send", "default.syx", "--no-wait"},
         false,
         4,
         "No MIDI output port given, and the editor remembers none.\n"
         "Output ports:\n"
         "  Virtual Loopback\n"
         "Choose one with --port NAME, for example:\n"
         "  torvex-midi5-cli send default.syx --port \"Virtual Loopback\"\n"},
        {{"send", "missing.syx", "--port", "Virtual Loopback"},
         false,
         3,
         "Error loading file 'missing.syx':\ncannot open 'missing.syx': No such file or directory\n"},
        // The remembered port is used when --port is left out.
        {{"send", "default.syx", "--no-wait"}, true, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 3 ? " " + c.args[3] : ""));
        if (c.remember)
            rememberPort("Virtual Loopback");
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // The whole of stderr is compared, so the successful send must also leave it empty.
        EXPECT_EQ(r.err, c.err);
    }
}

// A machine without the ALSA sequencer (its device file missing): the ports cannot be listed nor a
// dump sent, and the message says why and what to do, as the user guide does.
TEST_F(CliProcess, WithoutTheSequencerPortsAndSendSayWhatToDo)
{
    // These come before the defaults in run, so alsa replaces the virtual service. The device path
    // points into the test's own folder at a file that is not there, which makes the result the
    // same on machines that do have a sequencer.
    const std::vector<std::string> noSequencer = {"TORVEX_MIDI_SERVICE=alsa",
                                                  "TORVEX_ALSA_SEQUENCER_DEVICE=" + path("no-seq")};
    // One text for all four commands. It names the usual device and not the path set above.
    const std::string message = "The ALSA sequencer is not available: No such file or directory.\n"
                                "Load the sequencer with 'sudo modprobe snd-seq' (the device /dev/snd/seq is "
                                "missing).\n";
    // The last entry names no port. The missing sequencer must be reported first, not the missing
    // choice of port, as there are no ports to offer.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ports"},
          {"ports", "--inputs"},
          {"send", "default.syx", "--port", "Virtual Loopback", "--no-wait"},
          {"send", "default.syx"}})
    {
        SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[1] : args[0]);
        const Result r = run(args, noSequencer);
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(r.out, "");
    }
}

// Into a file or a pipe the wait for the device is two lines, one as it starts and one as it ends,
// with no carriage-return countdown.
TEST_F(CliProcess, SendWaitsForTheDeviceWithTwoLinesWhenNotOnATerminal)
{
    // The one send without --no-wait that gets as far as the device, so this test really lasts as
    // long as the wait.
    const Result r = run({"send", "default.syx", "--port=Virtual Loopback"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Sent 690 bytes to \"Virtual Loopback\" in ", 0), 0u) << r.out;
    // The progress goes to stderr and leaves stdout with the result alone.
    EXPECT_EQ(r.err, "(waiting for device) 6 s while the device stores the settings\n"
                     "(waiting for device) done\n");
    // The printed lines could appear without any delay, so the elapsed time is what proves the
    // wait.
    EXPECT_GE(r.seconds, TorvexDumpModel::StoreTimeMs / 1000.0);
}
