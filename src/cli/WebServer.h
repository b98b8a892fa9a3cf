#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The small static web server behind "torvex-midi5-cli web": it serves the files of one folder
// (the web page) to a browser on the same machine. Plain POSIX, no JUCE and nothing of the editor.
//
// It listens on 127.0.0.1 only (a page from there is a secure context, so the browser grants MIDI
// System Exclusive), answers GET and HEAD with one response per connection, and never lists a
// folder. It answers only requests addressed to its own names (Host 127.0.0.1:PORT, localhost:PORT
// or [::1]:PORT; 421 otherwise), so a page of another site that a rebinding DNS name leads here
// reads nothing, and every response forbids framing (X-Frame-Options, Content-Security-Policy).
// No file outside the folder can be read: the request path is checked as text first
// (mapRequestTarget), then opened one component at a time without following any symbolic link
// (403 for a link, wherever it points).
namespace TorvexCli
{

// What mapRequestTarget makes of a request target.
enum class TargetVerdict
{
    Mapped,    // relative names a file below the page folder
    Malformed, // not an origin-form target or a broken percent escape: 400
    Refused,   // a path that tries to leave the folder or reach a hidden file: 403
};

// Maps the target of a request line ("/app.mjs?v=2") to a path relative to the page folder
// ("app.mjs"). The query and fragment are dropped, "/" and a path ending in "/" name its
// index.html. Refused: ".", ".." or empty segments, segments starting with ".", backslashes,
// control characters and NUL, and percent-encoded "/", "\" or NUL (whatever their case). Pure: it
// looks at no file.
TargetVerdict mapRequestTarget(const std::string& target, std::string& relative);

// The Content-Type for a file by its extension (in any case);
// "application/octet-stream" for any other.
const char* contentTypeFor(const std::string& path);

class WebServer
{
public:
    struct Options
    {
        // How long a connection may take from its accept to the last byte of its response (the
        // request included) before it is closed: a client that sends or reads slowly holds its
        // place no longer than that.
        int timeoutMs = 10000;
        // Connections served at once; more wait in the listening socket's queue.
        size_t maxConnections = 32;
    };

    // root: the page folder, resolved once (it may itself be reached through a link).
    explicit WebServer(const std::string& root);
    WebServer(const std::string& root, const Options& options);
    ~WebServer(); // stops and waits for the connections
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds 127.0.0.1:port (0: a free port the system picks) and listens. On failure returns
    // false with errno's value in error (EADDRINUSE when the port is taken).
    bool listen(uint16_t port, int& error);
    uint16_t port() const { return boundPort_; }
    const std::string& root() const { return root_; }

    // Serves until stop(); then closes the listening socket, ends the open connections and joins
    // their threads before it returns.
    void serve();
    // Makes serve() return. Async-signal-safe: it only writes a byte to a pipe, so a SIGINT or
    // SIGTERM handler may call it.
    void stop();

private:
    struct Connection
    {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void handle(int fd);
    // false when the response did not all go out before the deadline (or the peer went).
    bool respond(int fd, const std::string& request, std::chrono::steady_clock::time_point deadline);
    void reapFinished(bool all);

    std::string root_; // resolved, without a trailing "/"
    Options options_;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    uint16_t boundPort_ = 0;

    std::mutex mutex_; // guards openFds_
    std::set<int> openFds_;
    std::vector<std::unique_ptr<Connection>> connections_; // the serving thread's only
};

} // namespace TorvexCli
