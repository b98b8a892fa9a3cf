#include "CliSupport.h"
#include "Commands.h"
#include "WebServer.h"

#include "FileUtils.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef TORVEX_BUILD_WEB_DIR
#error "TORVEX_BUILD_WEB_DIR must name the build tree's page folder, relative to the companion's folder"
#endif

namespace TorvexCli
{

namespace
{

// The port the page is served on unless --port says otherwise. It stays the same from run to run
// because the browser keeps what the page remembers (its MIDI port) and the MIDI permission per
// origin, and the origin includes the port.
constexpr unsigned kDefaultPort = 8690;

constexpr const char* kWebHelp =
    "Usage: torvex-midi5-cli web [--port N] [--open]\n"
    "Serves the editor's web page to a browser on this machine until Ctrl+C, and prints its\n"
    "address, http://127.0.0.1:8690/. The page edits and sends dumps as the editor does, through\n"
    "the browser's Web MIDI: use Chrome, Edge, Opera (or Chrome on Android), or Firefox with its\n"
    "site-permission add-on, and allow System Exclusive messages when the browser asks.\n"
    "It listens on 127.0.0.1 only: nothing else on the network can reach it.\n"
    "  --port N    the port (default 8690; 0 picks a free one). The browser keeps the page's\n"
    "              MIDI permission and chosen port per port number: keep the same one.\n"
    "  --open      opens the page in the desktop's browser (xdg-open)\n"
    "  --root DIR  serves the page folder DIR instead of the installed page\n"
    "Exit status: 0 stopped (Ctrl+C or SIGTERM), 2 wrong usage, 3 the page is not there,\n"
    "5 the port is in use or cannot be listened on.\n";

constexpr const char* kServingNote =
    "Serving the Torvex MIDI 5 page from %s on 127.0.0.1 only. Open the address above in Chrome,\n"
    "Edge, Opera or Firefox (with its site-permission add-on for MIDI) and allow System Exclusive\n"
    "messages. Ctrl+C stops.\n";
constexpr const char* kPortInUse =
    "Port %u on 127.0.0.1 is in use: is the page served already? Then open http://127.0.0.1:%u/.\n"
    "Otherwise choose another port with --port N (--port 0 picks a free one).\n";
constexpr const char* kCannotListen = "Cannot listen on 127.0.0.1:%u: %s.\n";
constexpr const char* kNoPage = "The web page is not there: no index.html in %s.\n";
// The %s takes a list in which each folder already ends with a newline, so "Reinstall" starts a
// line of its own.
constexpr const char* kPageNotInstalled =
    "The web page is not installed: no index.html in\n%sReinstall the package, or build the page in "
    "the build tree (it needs emscripten); --root DIR serves a copy of the page folder.\n";
constexpr const char* kOpenFailed =
    "torvex-midi5-cli web: could not open a browser with xdg-open; open %s yourself.\n";
constexpr const char* kBadPort = "option --port needs a number from 0 to 65535";

// A signal handler gets no argument of its own, so it finds the server here; null while no
// StopSignals object lives.
std::atomic<WebServer*> runningServer{nullptr};

void stopOnSignal(int)
{
    // stop() only writes a byte to the server's wake-up pipe, which is allowed inside a signal
    // handler; serve() does the closing and joining after it wakes.
    if (WebServer* server = runningServer.load())
        server->stop();
}

// SIGINT, SIGTERM and SIGHUP end the serving for as long as it runs; the earlier handlers are put
// back after.
struct StopSignals
{
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    // The earlier action for the signal at the same index in kSignals; the size and both loops
    // count on three.
    struct sigaction previous[3];

    explicit StopSignals(WebServer& server)
    {
        // Set before the handlers go in, so that a signal arriving at once already finds the
        // server.
        runningServer = &server;
        struct sigaction action
        {
        };
        action.sa_handler = stopOnSignal;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < 3; ++i)
            sigaction(kSignals[i], &action, &previous[i]);
    }
    ~StopSignals()
    {
        // The handlers go first and the pointer after them, the reverse of the constructor.
        for (int i = 0; i < 3; ++i)
            sigaction(kSignals[i], &previous[i], nullptr);
        runningServer = nullptr;
    }
};

bool hasIndex(const std::string& folder)
{
    struct stat info
    {
    };
    return ::stat((folder + "/index.html").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string executableFolder()
{
    char path[PATH_MAX];
    // readlink writes no terminating NUL, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string exe(path, (size_t)n);
    const size_t slash = exe.rfind('/');
    // "/usr/bin/tool" gives "/usr/bin"; a program directly in the root folder gives "/" rather
    // than an empty string.
    return slash == std::string::npos || slash == 0 ? "/" : exe.substr(0, slash);
}

// The installed page (<prefix>/share/torvex-midi5/web beside <prefix>/bin), then the build tree's.
std::vector<std::string> pageFolders()
{
    const std::string exe = executableFolder();
    return {exe + "/../share/torvex-midi5/web", exe + "/" + TORVEX_BUILD_WEB_DIR};
}

// "0" .. "65535" in decimal.
bool parsePort(const std::string& text, unsigned& port)
{
    // Five digits reach 99999 at most, so the sum below cannot overflow before the range check.
    if (text.empty() || text.size() > 5)
        return false;
    port = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        // "8690" grows as 8, 86, 869, 8690.
        port = port * 10 + (unsigned)(c - '0');
    }
    return port <= 65535;
}

// Opens url with the desktop's opener on a thread of its own: the opener may run as long as the
// browser it starts. Its failure is a warning: the page is served either way.
void openInBrowser(const std::string& url)
{
    // The lambda holds its own copy of url, because the detached thread may outlive the caller's
    // string.
    std::thread(
        [url]
        {
            if (Vn::OpenUrlInBrowser(url.c_str()) != 1)
                std::fprintf(stderr, kOpenFailed, url.c_str());
        })
        .detach();
}

int runWeb(const Invocation& args)
{
    unsigned port = kDefaultPort;
    if (args.hasPort && !parsePort(args.port, port))
        return usageError("web", kBadPort);

    std::string root;
    if (!args.root.empty())
    {
        if (!hasIndex(args.root))
        {
            std::fprintf(stderr, kNoPage, args.root.c_str());
            return ExitBadFile;
        }
        root = args.root;
    }
    else
    {
        std::string looked;
        for (const std::string& folder : pageFolders())
        {
            if (hasIndex(folder))
            {
                root = folder;
                break;
            }
            char* resolved = ::realpath(folder.c_str(), nullptr);
            looked += "  " + std::string(resolved != nullptr ? resolved : folder.c_str()) + "\n";
            std::free(resolved);
        }
        if (root.empty())
        {
            std::fprintf(stderr, kPageNotInstalled, looked.c_str());
            return ExitBadFile;
        }
    }

    WebServer server(root);
    int error = 0;
    if (!server.listen((uint16_t)port, error))
    {
        if (error == EADDRINUSE)
            std::fprintf(stderr, kPortInUse, port, port);
        else
            std::fprintf(stderr, kCannotListen, port, std::strerror(error));
        return ExitServe;
    }
    StopSignals signals(server);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    std::printf("%s\n", url.c_str());
    // The address is what a caller reads to reach the page: serving without it helps nobody.
    if (!flushOutput())
        return ExitBadFile;
    std::fprintf(stderr, kServingNote, server.root().c_str());
    if (args.open)
        openInBrowser(url);
    server.serve();
    return ExitOk;
}

} // namespace

const Command WebCommand = {"web", kWebHelp, OptionPort | OptionOpen | OptionRoot, 0, 0, nullptr, runWeb};

} // namespace TorvexCli
