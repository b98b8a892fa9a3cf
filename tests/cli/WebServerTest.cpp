// The companion's web server: the request-path check as a table; the server in process with short
// time limits (slow and silent clients); and "torvex-midi5-cli web" run as a process on a fixture
// page folder: what it serves, a table of traversal attempts sent as raw requests, where it
// listens, and how it ends.

#include "WebServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef TORVEX_CLI_PATH
#error "TORVEX_CLI_PATH must name the built program"
#endif

using namespace TorvexCli;

namespace
{

using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    chmod(path.c_str(), mode);
}

int connectTo(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// Reads until the server closes the connection or the time is up; timedOut tells which.
std::string readAll(int fd, int timeoutMs, bool* timedOut = nullptr)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string data;
    char buffer[65536];
    for (;;)
    {
        const int left =
            (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
        {
            if (timedOut)
                *timedOut = true;
            return data;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
        {
            if (timedOut)
                *timedOut = false;
            return data;
        }
        data.append(buffer, (size_t)n);
    }
}

struct Response
{
    int status = 0;
    std::string head; // status line and headers
    std::string body;
    std::string raw;

    std::string header(const std::string& name) const
    {
        const std::string key = "\r\n" + name + ": ";
        const size_t at = head.find(key);
        if (at == std::string::npos)
            return "(none)";
        const size_t start = at + key.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

// Sends text as it is and reads the whole response.
Response request(uint16_t port, const std::string& text)
{
    Response r;
    const int fd = connectTo(port);
    if (fd < 0)
        return r;
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    r.raw = readAll(fd, 5000);
    close(fd);
    const size_t end = r.raw.find("\r\n\r\n");
    r.head = r.raw.substr(0, end);
    r.body = end == std::string::npos ? "" : r.raw.substr(end + 4);
    if (r.raw.compare(0, 9, "HTTP/1.1 ") == 0)
        r.status = std::atoi(r.raw.c_str() + 9);
    return r;
}

// The Host header a browser sends for a page from http://127.0.0.1:port/.
std::string hostLine(uint16_t port)
{
    return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

Response get(uint16_t port, const std::string& target, const std::string& method = "GET")
{
    return request(port, method + " " + target + " HTTP/1.1\r\n" + hostLine(port) + "\r\n");
}

// A page folder with a file outside it that nothing may serve, and links both ways:
//   DIR/secret.txt                 outside the page
//   DIR/page/index.html, app.mjs, core.wasm (with NUL bytes), style.css, .hidden
//   DIR/page/sub/data.json, sub/up -> ../..      (a folder link leading out)
//   DIR/page/escape -> ../secret.txt             (a file link leading out)
//   DIR/page/inner.wasm -> core.wasm             (a file link that stays inside)
//   DIR/page/alias -> sub                        (a folder link that stays inside)
struct Fixture
{
    Fixture()
    {
        char templ[] = "/tmp/torvex-web-XXXXXX";
        dir = mkdtemp(templ);
        page = dir + "/page";
        mkdir(page.c_str(), 0755);
        mkdir((page + "/sub").c_str(), 0755);
        writeFile(dir + "/secret.txt", kSecret);
        writeFile(page + "/index.html", index);
        writeFile(page + "/app.mjs", "export const answer = 42;\n");
        writeFile(page + "/core.wasm", wasm);
        writeFile(page + "/style.css", "body { color: black; }\n");
        writeFile(page + "/.hidden", kSecret);
        writeFile(page + "/sub/data.json", "{\"a\": 1}\n");
        symlink("../..", (page + "/sub/up").c_str());
        symlink("../secret.txt", (page + "/escape").c_str());
        symlink("core.wasm", (page + "/inner.wasm").c_str());
        symlink("sub", (page + "/alias").c_str());
    }
    ~Fixture() { std::system(("rm -rf '" + dir + "'").c_str()); }

    static constexpr const char* kSecret = "TOP-SECRET-3141592653";
    const std::string index = "<!DOCTYPE html>\n<title>Torvex MIDI 5</title>\n";
    const std::string wasm =
        std::string("\0asm\1\0\0\0", 8) + std::string(70000, '\x5a') + std::string(1, '\0');
    std::string dir;
    std::string page;
};

} // namespace

TEST(WebRequestPath, MapsPageFilesAndRefusesWaysOut)
{
    struct Case
    {
        const char* target;
        TargetVerdict verdict;
        const char* relative;
    };
    const TargetVerdict M = TargetVerdict::Mapped, R = TargetVerdict::Refused, B = TargetVerdict::Malformed;
    const Case cases[] = {
        {"/", M, "index.html"},
        {"/index.html", M, "index.html"},
        {"/torvex-core.wasm", M, "torvex-core.wasm"},
        {"/app.mjs?v=2&x=../../etc/passwd", M, "app.mjs"},
        {"/app.mjs#../x", M, "app.mjs"},
        {"/sub/", M, "sub/index.html"},
        {"/sub/data.json", M, "sub/data.json"},
        {"/My%20Sounds.syx", M, "My Sounds.syx"},
        {"/a%2Ejs", M, "a.js"},
        {"/%C3%BC.png", M, "\xC3\xBC.png"},
        {"/a..b", M, "a..b"},
        // Ways out of the folder, plain and encoded.
        {"/..", R, ""},
        {"/../secret.txt", R, ""},
        {"/sub/../../secret.txt", R, ""},
        {"/./index.html", R, ""},
        {"/%2e%2e/secret.txt", R, ""},
        {"/%2E%2e/secret.txt", R, ""},
        {"/.%2e/secret.txt", R, ""},
        {"/sub/..%2fsecret.txt", R, ""},
        {"/..%2F..%2Fetc%2Fpasswd", R, ""},
        {"/%2f%2fetc/passwd", R, ""},
        {"/..%5csecret.txt", R, ""},
        {"/..\\secret.txt", R, ""},
        {"/sub\\..\\..\\secret.txt", R, ""},
        {"//etc/passwd", R, ""},
        {"/sub//data.json", R, ""},
        {"/index.html%00.png", R, ""},
        {"/a%0d%0aSet-Cookie:x", R, ""},
        {"/.hidden", R, ""},
        {"/.git/config", R, ""},
        // Not a path at all.
        {"", B, ""},
        {"index.html", B, ""},
        {"http://127.0.0.1/../secret.txt", B, ""},
        {"*", B, ""},
        {"/%", B, ""},
        {"/%2", B, ""},
        {"/%zz", B, ""},
        {"/%%32%65", B, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        std::string relative = "stale";
        EXPECT_EQ(mapRequestTarget(c.target, relative), c.verdict);
        if (c.verdict == M)
        {
            EXPECT_EQ(relative, c.relative);
        }
    }
}

TEST(WebServerInProcess, SlowAndSilentClientsHoldNobodyAndAreClosedInTime)
{
    Fixture f;
    WebServer::Options options;
    options.timeoutMs = 400;
    options.maxConnections = 4;
    WebServer server(f.page, options);
    int error = -1;
    ASSERT_TRUE(server.listen(0, error)) << std::strerror(error);
    std::thread serving([&] { server.serve(); });

    // Silent clients, as many as are served at once, and one that sends its headers a byte at a
    // time without ever ending them: each is closed at the time limit, so they keep others waiting
    // no longer than that.
    std::vector<int> silent;
    for (int i = 0; i < 4; ++i)
        silent.push_back(connectTo(server.port()));
    const int trickle = connectTo(server.port());
    const Clock::time_point start = Clock::now();
    std::thread trickling(
        [trickle]
        {
            const std::string part = "GET / HTTP/1.1\r\nX-Slow: ";
            for (size_t i = 0; i < 40; ++i)
            {
                if (send(trickle, &part[i % part.size()], 1, MSG_NOSIGNAL) != 1)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    const Response r = get(server.port(), "/app.mjs");
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.5);
    for (int fd : silent)
    {
        bool timedOut = true;
        readAll(fd, 3000, &timedOut);
        EXPECT_FALSE(timedOut) << "a silent connection stayed open";
        close(fd);
    }
    bool timedOut = true;
    readAll(trickle, 3000, &timedOut);
    EXPECT_FALSE(timedOut) << "a trickling request kept its connection";
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(seconds, 2.5);
    trickling.join();
    close(trickle);

    // A request larger than any browser's is answered and closed, not buffered on.
    const Response big =
        request(server.port(), "GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n");
    EXPECT_EQ(big.status, 431);

    // A stop ends connections still open at once, and serve() returns.
    const int idle = connectTo(server.port());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Clock::time_point stopAt = Clock::now();
    server.stop();
    serving.join();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopAt).count(), 0.3);
    close(idle);
    EXPECT_LT(connectTo(server.port()), 0) << "the port still listens after the stop";
}

TEST(WebServerInProcess, AnswersOnlyUnderItsOwnNamesAndForbidsFraming)
{
    Fixture f;
    WebServer server(f.page);
    int error = -1;
    ASSERT_TRUE(server.listen(0, error)) << std::strerror(error);
    std::thread serving([&] { server.serve(); });
    const std::string port = std::to_string(server.port());

    // The header lines after the request line; a page of another site that a rebinding DNS name
    // leads here sends its own name.
    struct Case
    {
        std::string headers;
        int status;
    };
    const std::vector<Case> cases = {
        {"Host: 127.0.0.1:" + port, 200},
        {"Host: localhost:" + port, 200},
        {"Host: [::1]:" + port, 200},
        {"Host: LocalHost:" + port, 200},
        {"host:127.0.0.1:" + port + "  ", 200},
        {"User-Agent: x\r\nHost: localhost:" + port + "\r\nAccept: */*", 200},
        {"Host: rebind.attacker.example", 421},
        {"Host: rebind.attacker.example:" + port, 421},
        {"Host: 127.0.0.1", 421},
        {"Host: localhost", 421},
        {"Host: 127.0.0.1:1", 421},
        {"Host: 127.0.0.1:0" + port, 421},
        {"Host: 127.0.0.2:" + port, 421},
        {"Host: 127.1:" + port, 421},
        {"Host: 0.0.0.0:" + port, 421},
        {"Host: localhost.:" + port, 421},
        {"Host: ::1:" + port, 421},
        {"Host: [::ffff:127.0.0.1]:" + port, 421},
        {"Host: 127.0.0.1:" + port + "@rebind.attacker.example", 421},
        {"Host: 127.0.0.1:" + port + ".rebind.attacker.example", 421},
        {"Host: ", 421},
        {"X-Host: 127.0.0.1:" + port, 400},
        {"", 400},
        {"Host: 127.0.0.1:" + port + "\r\nHost: rebind.attacker.example", 400},
        {"Host: rebind.attacker.example\r\nHost: 127.0.0.1:" + port, 400},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.headers);
        const std::string headers = c.headers.empty() ? "" : c.headers + "\r\n";
        const Response r = request(server.port(), "GET /app.mjs HTTP/1.1\r\n" + headers + "\r\n");
        EXPECT_EQ(r.status, c.status) << r.raw;
        EXPECT_EQ(r.body.find("answer") != std::string::npos, c.status == 200) << r.body;
        // Every answer, the page's files and the refusals, forbids framing and other origins.
        EXPECT_EQ(r.header("X-Frame-Options"), "DENY");
        const std::string policy = r.header("Content-Security-Policy");
        EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;
        EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
    }
    EXPECT_EQ(request(server.port(), "GET / HTTP/1.1\r\nHost: rebind.attacker.example\r\n\r\n")
                  .head.rfind("HTTP/1.1 421 Misdirected Request\r\n", 0),
              0u);
    server.stop();
    serving.join();
}

TEST(WebServerInProcess, SlowReadersAreCutOffAtOneDeadlineAndOthersAreStillServed)
{
    Fixture f;
    // Far more than the sockets' buffers hold: its response takes the readers below about ten
    // times the time limit.
    const size_t bigSize = 32 << 20;
    writeFile(f.page + "/big.bin", std::string(bigSize, 'b'));
    WebServer::Options options;
    options.timeoutMs = 1000;
    options.maxConnections = 32;
    WebServer server(f.page, options);
    int error = -1;
    ASSERT_TRUE(server.listen(0, error)) << std::strerror(error);
    std::thread serving([&] { server.serve(); });

    // As many clients as are served at once ask for the big file and read it a little at a time,
    // often enough that every single send of the server goes on within the time limit.
    const Clock::time_point start = Clock::now();
    std::vector<int> readers;
    for (size_t i = 0; i < options.maxConnections; ++i)
    {
        const int fd = connectTo(server.port());
        ASSERT_GE(fd, 0);
        const std::string text = "GET /big.bin HTTP/1.1\r\n" + hostLine(server.port()) + "\r\n";
        ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), (ssize_t)text.size());
        readers.push_back(fd);
    }
    std::vector<size_t> received(readers.size(), 0);
    std::vector<double> endedAfter(readers.size(), -1);
    std::atomic<bool> reading{true};
    std::thread slowReading(
        [&]
        {
            std::vector<char> buffer(64 * 1024);
            while (reading)
            {
                for (size_t i = 0; i < readers.size(); ++i)
                {
                    if (endedAfter[i] >= 0)
                        continue;
                    const ssize_t n = recv(readers[i], buffer.data(), buffer.size(), MSG_DONTWAIT);
                    if (n > 0)
                        received[i] += (size_t)n;
                    else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                        endedAfter[i] = std::chrono::duration<double>(Clock::now() - start).count();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });

    // Meanwhile another client is served, once the slow ones' time is up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Response r = get(server.port(), "/app.mjs");
    EXPECT_EQ(r.status, 200) << r.raw;
    const double servedAfter = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(servedAfter, 4.0);

    // Each slow reader is cut off once its deadline has passed, with the file unfinished.
    while (Clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reading = false;
    slowReading.join();
    for (size_t i = 0; i < readers.size(); ++i)
    {
        SCOPED_TRACE(i);
        if (endedAfter[i] < 0)
        {
            ADD_FAILURE() << "still open after " << received[i] << " bytes";
        }
        else
        {
            EXPECT_GE(endedAfter[i], 0.9) << "ended before its deadline";
            EXPECT_LT(endedAfter[i], 4.0);
        }
        EXPECT_LT(received[i], bigSize);
        close(readers[i]);
    }
    std::printf("another client served after %.2f s; slow readers ended after %.2f .. %.2f s with %zu .. %zu "
                "bytes\n",
                servedAfter, *std::min_element(endedAfter.begin(), endedAfter.end()),
                *std::max_element(endedAfter.begin(), endedAfter.end()),
                *std::min_element(received.begin(), received.end()),
                *std::max_element(received.begin(), received.end()));
    server.stop();
    serving.join();
}

namespace
{

// "torvex-midi5-cli web ..." as a child process with its standard output and error in pipes.
class WebProcess : public ::testing::Test
{
protected:
    void TearDown() override
    {
        others.push_back(pid);
        for (pid_t p : others)
        {
            if (p > 0)
            {
                kill(p, SIGKILL);
                waitpid(p, nullptr, 0);
            }
        }
        if (outFd >= 0)
            close(outFd);
        if (errFd >= 0)
            close(errFd);
    }

    void start(const std::vector<std::string>& args, const std::string& path = "/usr/bin:/bin")
    {
        int out[2], err[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        pid = fork();
        if (pid == 0)
        {
            dup2(out[1], 1);
            dup2(err[1], 2);
            std::vector<char*> argv = {const_cast<char*>(TORVEX_CLI_PATH), const_cast<char*>("web")};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            const std::string pathVar = "PATH=" + path;
            char* envp[] = {const_cast<char*>(pathVar.c_str()), const_cast<char*>("HOME=/nonexistent"),
                            nullptr};
            execve(TORVEX_CLI_PATH, argv.data(), envp);
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        outFd = out[0];
        errFd = err[0];
    }

    // The first line on standard output (the address), or "" when the program ended first.
    std::string firstLine()
    {
        std::string line;
        char c = 0;
        while (line.size() < 200)
        {
            pollfd p = {outFd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0 || read(outFd, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }

    // The exit status once the program ends (-1 if it is still running after timeoutMs).
    int waitExit(int timeoutMs)
    {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end)
        {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    std::string errorText() { return readAll(errFd, 2000); }

    // The listening TCP sockets of the process as "ADDRESS:PORT" in /proc/net/tcp{,6}'s hex
    // notation, each prefixed by its table.
    std::vector<std::string> listeningSockets()
    {
        std::vector<std::string> inodes;
        const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
        if (DIR* d = opendir(fdDir.c_str()))
        {
            while (dirent* e = readdir(d))
            {
                char target[256] = {};
                if (readlink((fdDir + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0 &&
                    std::strncmp(target, "socket:[", 8) == 0)
                    inodes.push_back(std::string(target + 8, std::strchr(target, ']')));
            }
            closedir(d);
        }
        std::vector<std::string> found;
        for (const char* table : {"tcp", "tcp6"})
        {
            std::istringstream lines(readFile(std::string("/proc/net/") + table));
            std::string line;
            std::getline(lines, line); // the column names
            while (std::getline(lines, line))
            {
                std::istringstream fields(line);
                std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
                fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                    timeout >> inode;
                if (state == "0A" && std::find(inodes.begin(), inodes.end(), inode) != inodes.end())
                    found.push_back(std::string(table) + " " + local);
            }
        }
        return found;
    }

    // Signals the running program (never kill(-1, ...) once it has ended).
    void signal(int number) const
    {
        if (pid > 0)
            kill(pid, number);
    }

    pid_t pid = -1;
    std::vector<pid_t> others; // servers a test keeps running beside pid, ended at its end
    int outFd = -1;
    int errFd = -1;
};

uint16_t portOf(const std::string& url)
{
    const std::string prefix = "http://127.0.0.1:";
    if (url.compare(0, prefix.size(), prefix) != 0 || url.back() != '/')
        return 0;
    return (uint16_t)std::atoi(url.c_str() + prefix.size());
}

} // namespace

TEST_F(WebProcess, ServesThePageRefusesTraversalAndListensOnLoopbackOnly)
{
    Fixture f;
    start({"--port", "0", "--root", f.page});
    const std::string url = firstLine();
    const uint16_t port = portOf(url);
    ASSERT_NE(port, 0) << "first line: '" << url << "'";

    // The page, its files by type, byte-exact, with their lengths.
    struct Served
    {
        std::string target;
        std::string type;
        std::string body;
    };
    const std::vector<Served> served = {
        {"/", "text/html; charset=utf-8", f.index},
        {"/index.html", "text/html; charset=utf-8", f.index},
        {"/core.wasm", "application/wasm", f.wasm},
        {"/app.mjs?v=3", "text/javascript", readFile(f.page + "/app.mjs")},
        {"/style.css", "text/css", readFile(f.page + "/style.css")},
        {"/sub/data.json", "application/json", readFile(f.page + "/sub/data.json")},
    };
    for (const Served& s : served)
    {
        SCOPED_TRACE(s.target);
        const Response r = get(port, s.target);
        EXPECT_EQ(r.status, 200) << r.head;
        EXPECT_EQ(r.header("Content-Type"), s.type);
        EXPECT_EQ(r.header("Content-Length"), std::to_string(s.body.size()));
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
        EXPECT_TRUE(r.body == s.body) << "body of " << r.body.size() << " bytes differs";
    }
    const Response head = get(port, "/core.wasm", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(f.wasm.size()));
    EXPECT_EQ(head.body, "");

    // Raw requests that try to read outside the folder, or what the folder does not serve.
    struct Attempt
    {
        std::string requestLine;
        int status;
    };
    const std::vector<Attempt> attempts = {
        {"GET /../secret.txt HTTP/1.1", 403},
        {"GET /sub/../../secret.txt HTTP/1.1", 403},
        {"GET /%2e%2e/secret.txt HTTP/1.1", 403},
        {"GET /..%2fsecret.txt HTTP/1.1", 403},
        {"GET /sub/..%2F..%2Fsecret.txt HTTP/1.1", 403},
        {"GET /..%5csecret.txt HTTP/1.1", 403},
        {"GET /..\\secret.txt HTTP/1.1", 403},
        {"GET //" + f.dir.substr(1) + "/secret.txt HTTP/1.1", 403},
        // A symbolic link anywhere on the way is not followed, whether it leads out or not.
        {"GET /escape HTTP/1.1", 403},
        {"GET /sub/up/secret.txt HTTP/1.1", 403},
        {"GET /inner.wasm HTTP/1.1", 403},
        {"GET /alias/data.json HTTP/1.1", 403},
        {"GET /alias/ HTTP/1.1", 403},
        {"GET /escape%00 HTTP/1.1", 403},
        {"GET /.hidden HTTP/1.1", 403},
        {"GET http://127.0.0.1/../secret.txt HTTP/1.1", 400},
        {"GET ../secret.txt HTTP/1.1", 400},
        {"GET /%zz HTTP/1.1", 400},
        // An absolute path is looked for inside the folder.
        {"GET " + f.dir + "/secret.txt HTTP/1.1", 404},
        {"GET /sub HTTP/1.1", 404}, // a folder: no listing
        {"GET /sub/ HTTP/1.1", 404},
        {"GET /missing.js HTTP/1.1", 404},
        {"POST /index.html HTTP/1.1", 405},
        {"DELETE /index.html HTTP/1.1", 405},
        {"GET / HTTP/2.0", 505},
        {"GET /", 400},
    };
    for (const Attempt& a : attempts)
    {
        SCOPED_TRACE(a.requestLine);
        const Response r = request(port, a.requestLine + "\r\n" + hostLine(port) + "\r\n");
        EXPECT_EQ(r.status, a.status) << r.raw;
        EXPECT_EQ(r.raw.find(Fixture::kSecret), std::string::npos);
        EXPECT_EQ(r.raw.find("data.json"), std::string::npos) << "a folder listing";
    }
    EXPECT_EQ(get(port, "/index.html", "POST").header("Allow"), "GET, HEAD");

    // One listening socket, bound to 127.0.0.1 (7F000001, written as little-endian hex).
    char loopback[32];
    std::snprintf(loopback, sizeof loopback, "tcp 0100007F:%04X", port);
    EXPECT_EQ(listeningSockets(), std::vector<std::string>{loopback});

    // SIGTERM, with a connection still open, ends it at once with status 0.
    const int idle = connectTo(port);
    signal(SIGTERM);
    EXPECT_EQ(waitExit(3000), 0);
    close(idle);
}

TEST_F(WebProcess, FailuresAreNamedWithTheirStatus)
{
    Fixture f;
    // The port is taken by a first server: the second says so and what to do.
    start({"--port", "0", "--root", f.page});
    const uint16_t port = portOf(firstLine());
    ASSERT_NE(port, 0);
    const pid_t first = pid;
    others.push_back(first);
    const int firstOut = outFd, firstErr = errFd;
    pid = -1;
    outFd = errFd = -1;

    struct Case
    {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--port", std::to_string(port), "--root", f.page},
         5,
         "Port " + std::to_string(port) +
             " on 127.0.0.1 is in use: is the page served already? Then open "
             "http://127.0.0.1:" +
             std::to_string(port) +
             "/.\nOtherwise choose another port with --port N "
             "(--port 0 picks a free one).\n"},
        {{"--port", "0", "--root", f.dir}, 3, "The web page is not there: no index.html in " + f.dir + ".\n"},
        {{"--port", "65536", "--root", f.page},
         2,
         "torvex-midi5-cli web: option --port needs a number from 0 to 65535\n"},
        {{"--port", "-1", "--root", f.page},
         2,
         "torvex-midi5-cli web: option --port needs a number from 0 to 65535"},
        {{"--port", "80x"}, 2, "torvex-midi5-cli web: option --port needs a number from 0 to 65535"},
        {{"extra"}, 2, "torvex-midi5-cli web: unexpected argument extra\n"},
    };
    for (const Case& c : cases)
    {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        start(c.args);
        EXPECT_EQ(waitExit(5000), c.status);
        const std::string err = errorText();
        EXPECT_EQ(err.rfind(c.err, 0), 0u) << err;
        EXPECT_EQ(firstLine(), "") << "an address printed though nothing is served";
        close(outFd);
        close(errFd);
        outFd = errFd = -1;
    }

    // --open whose opener fails: a warning naming the address, and the page is served anyway.
    const std::string bin = f.dir + "/bin";
    mkdir(bin.c_str(), 0755);
    writeFile(bin + "/xdg-open", "#!/bin/sh\necho \"$#:$1\" > \"$(dirname \"$0\")/args\"\nexit 3\n", 0755);
    start({"--port", "0", "--open", "--root", f.page}, bin + ":/usr/bin:/bin");
    const std::string url = firstLine();
    ASSERT_NE(portOf(url), 0);
    std::string err;
    for (int i = 0; i < 100 && err.find("yourself") == std::string::npos; ++i)
        err += readAll(errFd, 50);
    EXPECT_NE(err.find("torvex-midi5-cli web: could not open a browser with xdg-open; open " + url +
                       " yourself.\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(readFile(bin + "/args"), "1:" + url + "\n");
    EXPECT_EQ(get(portOf(url), "/").status, 200);
    signal(SIGINT);
    EXPECT_EQ(waitExit(3000), 0);
    close(outFd);
    close(errFd);

    // The first server ends on SIGINT (Ctrl+C) as on SIGTERM.
    others.clear();
    pid = first;
    outFd = firstOut;
    errFd = firstErr;
    signal(SIGINT);
    EXPECT_EQ(waitExit(3000), 0);
}
