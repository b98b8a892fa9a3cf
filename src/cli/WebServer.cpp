#include "WebServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TorvexCli
{

namespace
{

// A request line and its headers; a browser's are well below 2 KiB.
constexpr size_t kMaxRequestBytes = 8192;
constexpr size_t kChunkBytes = 64 * 1024;
constexpr int kListenBacklog = 64;
// How long a closed connection's peer gets to say it is done before the socket is released, so
// that what it still sends does not reset the connection before it has read the response.
constexpr int kDrainMs = 200;
// When the connection limit is reached: how often finished connections are looked for.
constexpr int kFullPollMs = 50;

// The names the page is reached by on this machine. Any other Host header is a page of another
// site whose name was made to point here (DNS rebinding): it gets 421 and never a file.
constexpr const char* kOwnHostNames[] = {"127.0.0.1", "localhost", "[::1]"};

// What the page needs and no more: its scripts, styles, module and WebAssembly from its own
// origin ('wasm-unsafe-eval' lets the browser compile the .wasm), the inline style of the user
// guide (a self-contained file that the desktop editor opens too), the page's empty "data:" icon.
// No other site may frame it, and no form or <base> leads elsewhere.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return text;
}

bool endsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && lowerCase(text.substr(text.size() - n)) == suffix;
}

// The values of the header field name (lower case) in a request's head, without the spaces and
// tabs around them, in their order.
std::vector<std::string> headerValues(const std::string& request, const char* name)
{
    std::vector<std::string> values;
    size_t lineEnd = request.find('\n'); // the end of the request line
    while (lineEnd != std::string::npos)
    {
        const size_t lineStart = lineEnd + 1;
        lineEnd = request.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            break;
        std::string line = request.substr(lineStart, lineEnd - lineStart);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty()) // the blank line after the headers
            break;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || lowerCase(line.substr(0, colon)) != name)
            continue;
        const size_t first = line.find_first_not_of(" \t", colon + 1);
        const size_t last = line.find_last_not_of(" \t");
        values.push_back(first == std::string::npos ? std::string() : line.substr(first, last + 1 - first));
    }
    return values;
}

// Whether host (a Host header's value) names this server on this machine. Names are compared in
// any case, as browsers may send them; the port must be the server's, and is left out only for
// HTTP's default port, 80, as browsers do.
bool isOwnHost(const std::string& host, uint16_t port)
{
    const std::string name = lowerCase(host);
    const std::string withPort = ":" + std::to_string(port);
    for (const char* own : kOwnHostNames)
        if (name == own + withPort || (port == 80 && name == own))
            return true;
    return false;
}

using Clock = std::chrono::steady_clock;

int millisLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : (int)std::min<long long>(left, INT_MAX);
}

// Sends all of data before the deadline; false when the peer is gone or the deadline passed. The
// deadline holds for the whole response, so a reader that takes a little at a time cannot stretch
// it: each send waits only for what is left of it.
bool sendAll(int fd, const char* data, size_t size, Clock::time_point deadline)
{
    while (size > 0)
    {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            data += n;
            size -= (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        pollfd p = {fd, POLLOUT, 0};
        const int wait = millisLeft(deadline);
        if (wait == 0)
            return false;
        if (::poll(&p, 1, wait) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

// Reads until the blank line that ends the headers. false when the peer closed, the request grew
// beyond kMaxRequestBytes (tooLarge) or did not arrive before the deadline.
bool readRequest(int fd, Clock::time_point deadline, std::string& request, bool& tooLarge)
{
    tooLarge = false;
    char buffer[2048];
    for (;;)
    {
        if (request.find("\r\n\r\n") != std::string::npos || request.find("\n\n") != std::string::npos)
            return true;
        if (request.size() >= kMaxRequestBytes)
        {
            tooLarge = true;
            return false;
        }
        pollfd p = {fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, millisLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, kMaxRequestBytes - request.size()), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        request.append(buffer, (size_t)n);
    }
}

const char* reasonPhrase(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 421:
        return "Misdirected Request";
    case 431:
        return "Request Header Fields Too Large";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Internal Server Error";
    }
}

std::string responseHead(int status, const char* contentType, unsigned long long length, bool allowHeader)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    head += std::string("Content-Type: ") + contentType + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    head += "X-Frame-Options: DENY\r\n";
    head += std::string("Content-Security-Policy: ") + kContentSecurityPolicy + "\r\n";
    head += "Cache-Control: no-cache\r\n"; // a rebuilt page is picked up at the next load
    if (allowHeader)
        head += "Allow: GET, HEAD\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

// Sends an error response; false when it did not all go before the deadline.
bool sendError(int fd, int status, bool withBody, Clock::time_point deadline)
{
    const std::string body = std::to_string(status) + " " + reasonPhrase(status) + "\n";
    std::string response = responseHead(status, "text/plain; charset=utf-8", body.size(), status == 405);
    if (withBody)
        response += body;
    return sendAll(fd, response.data(), response.size(), deadline);
}

// The status of a file below root (resolved) that cannot be served, or 200 with fd open on it.
// The path is opened one component at a time from the folder, and no symbolic link is followed,
// wherever it points: a link checked first and swapped in after would be followed otherwise.
int openBeneath(const std::string& root, const std::string& relative, int& fd, struct stat& info)
{
    fd = -1;
    int folder = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 404;
    int status = 200;
    size_t start = 0;
    for (size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1)
    {
        // O_PATH with O_NOFOLLOW opens a link itself, so that fstat tells it from a folder.
        const int next =
            ::openat(folder, relative.substr(start, slash - start).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat component
        {
        };
        if (next < 0)
            status = errno == EACCES ? 403 : 404;
        else if (::fstat(next, &component) != 0)
            status = 404;
        else if (S_ISLNK(component.st_mode))
            status = 403;
        else if (!S_ISDIR(component.st_mode))
            status = 404;
        ::close(folder);
        folder = next;
        if (status != 200)
        {
            if (folder >= 0)
                ::close(folder);
            return status;
        }
    }
    // O_NOFOLLOW: a link as the last component fails with ELOOP.
    // O_NONBLOCK: a FIFO does not hold the connection until someone writes to it.
    fd = ::openat(folder, relative.c_str() + start, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    const int openError = errno;
    ::close(folder);
    if (fd < 0)
        return openError == ELOOP || openError == EACCES ? 403 : 404;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) // no folder listings, no devices
    {
        ::close(fd);
        fd = -1;
        return 404;
    }
    return 200;
}

} // namespace

TargetVerdict mapRequestTarget(const std::string& target, std::string& relative)
{
    relative.clear();
    if (target.empty() || target[0] != '/')
        return TargetVerdict::Malformed;
    const std::string path = target.substr(0, target.find_first_of("?#"));

    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i)
    {
        char c = path[i];
        if (c == '%')
        {
            const int high = i + 1 < path.size() ? hexValue(path[i + 1]) : -1;
            const int low = i + 2 < path.size() ? hexValue(path[i + 2]) : -1;
            if (high < 0 || low < 0)
                return TargetVerdict::Malformed;
            c = (char)(high * 16 + low);
            // An escaped separator or NUL would be a second way to write a path that the checks
            // below see as one segment.
            if (c == '/' || c == '\\' || c == '\0')
                return TargetVerdict::Refused;
            i += 2;
        }
        decoded += c;
    }
    for (unsigned char c : decoded)
        if (c < 0x20 || c == 0x7f || c == '\\')
            return TargetVerdict::Refused;

    // Segments between the slashes; a final empty one (a path ending in "/") names a folder.
    size_t start = 1;
    for (;;)
    {
        const size_t slash = decoded.find('/', start);
        const std::string segment =
            decoded.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const bool last = slash == std::string::npos;
        if (segment.empty())
        {
            if (!last)
                return TargetVerdict::Refused; // "//": an absolute path after the first slash
            relative += "index.html";
            return TargetVerdict::Mapped;
        }
        if (segment[0] == '.') // ".", ".." and hidden files
            return TargetVerdict::Refused;
        relative += segment;
        if (last)
            return TargetVerdict::Mapped;
        relative += '/';
        start = slash + 1;
    }
}

const char* contentTypeFor(const std::string& path)
{
    static const struct
    {
        const char* extension;
        const char* type;
    } kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".mjs", "text/javascript"},
        {".js", "text/javascript"},
        {".wasm", "application/wasm"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain; charset=utf-8"},
        {".woff2", "font/woff2"},
    };
    for (const auto& t : kTypes)
        if (endsWith(path, t.extension))
            return t.type;
    return "application/octet-stream";
}

WebServer::WebServer(const std::string& root) : WebServer(root, Options()) {}

WebServer::WebServer(const std::string& root, const Options& options) : root_(root), options_(options)
{
    if (char* resolved = ::realpath(root.c_str(), nullptr))
    {
        root_ = resolved;
        std::free(resolved);
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0)
    {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

WebServer::~WebServer()
{
    if (listenFd_ >= 0)
        ::close(listenFd_);
    reapFinished(true);
    if (wakeRead_ >= 0)
        ::close(wakeRead_);
    if (wakeWrite_ >= 0)
        ::close(wakeWrite_);
}

bool WebServer::listen(uint16_t port, int& error)
{
    error = 0;
    if (wakeRead_ < 0)
    {
        error = EMFILE;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = errno;
        return false;
    }
    // A restart right after a stop finds the port in TIME_WAIT; a port another program listens
    // on still fails with EADDRINUSE.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // 127.0.0.1, never every address
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, kListenBacklog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        error = errno;
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    boundPort_ = ntohs(address.sin_port);
    return true;
}

void WebServer::stop()
{
    if (wakeWrite_ >= 0)
    {
        const char byte = 1;
        const ssize_t ignored = ::write(wakeWrite_, &byte, 1);
        (void)ignored; // a full pipe has a wake-up in it already
    }
}

void WebServer::serve()
{
    if (listenFd_ < 0)
        return;
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    for (;;)
    {
        reapFinished(false);
        const bool full = connections_.size() >= options_.maxConnections;
        fds[0].events = full ? 0 : POLLIN;
        const int ready = ::poll(fds, 2, full ? kFullPollMs : -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        if (fds[1].revents != 0)
            break;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
        {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                ::poll(nullptr, 0, kFullPollMs); // out of descriptors: let connections end first
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            openFds_.insert(client);
        }
        auto connection = std::make_unique<Connection>();
        Connection* c = connection.get();
        connection->thread = std::thread(
            [this, client, c]
            {
                handle(client);
                c->done = true;
            });
        connections_.push_back(std::move(connection));
    }
    ::close(listenFd_);
    listenFd_ = -1;
    {
        // Every connection still open ends now: its reads and writes fail at once.
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : openFds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    reapFinished(true);
}

void WebServer::reapFinished(bool all)
{
    for (size_t i = 0; i < connections_.size();)
    {
        if (all || connections_[i]->done)
        {
            connections_[i]->thread.join();
            connections_.erase(connections_.begin() + (long)i);
        }
        else
        {
            ++i;
        }
    }
}

void WebServer::handle(int fd)
{
    // One deadline for the connection: its request and its whole response.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options_.timeoutMs);
    std::string request;
    bool tooLarge = false;
    bool sent = true;
    if (readRequest(fd, deadline, request, tooLarge))
        sent = respond(fd, request, deadline);
    else if (tooLarge)
        sent = sendError(fd, 431, true, deadline);

    if (sent)
    {
        // Let the peer read the response and close its side before the socket goes.
        ::shutdown(fd, SHUT_WR);
        const Clock::time_point drainEnd = Clock::now() + std::chrono::milliseconds(kDrainMs);
        char sink[1024];
        for (;;)
        {
            pollfd p = {fd, POLLIN, 0};
            if (::poll(&p, 1, millisLeft(drainEnd)) <= 0 || ::recv(fd, sink, sizeof sink, 0) <= 0)
                break;
        }
    }
    else
    {
        // A response cut off at the deadline (or a peer gone) is reset: the kernel drops what is
        // still queued at once instead of going on feeding a slow reader after the close.
        const linger reset = {1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    {
        // Taken out of the set before it is closed, so that a stop never shuts a reused number.
        std::lock_guard<std::mutex> lock(mutex_);
        openFds_.erase(fd);
    }
    ::close(fd);
}

bool WebServer::respond(int fd, const std::string& request, Clock::time_point deadline)
{
    const size_t lineEnd = request.find_first_of("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos)
    {
        return sendError(fd, 400, true, deadline);
    }
    const std::string method = line.substr(0, first);
    const std::string target = line.substr(first + 1, second - first - 1);
    const std::string version = line.substr(second + 1);
    if (version.compare(0, 5, "HTTP/") != 0)
    {
        return sendError(fd, 400, true, deadline);
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
    {
        return sendError(fd, 505, true, deadline);
    }
    // Before anything else: a request meant for another site is answered with nothing of ours.
    const std::vector<std::string> hosts = headerValues(request, "host");
    if (hosts.size() != 1)
        return sendError(fd, 400, true, deadline);
    if (!isOwnHost(hosts[0], boundPort_))
        return sendError(fd, 421, true, deadline);
    const bool head = method == "HEAD";
    if (method != "GET" && !head)
        return sendError(fd, 405, true, deadline);
    std::string relative;
    switch (mapRequestTarget(target, relative))
    {
    case TargetVerdict::Malformed:
        return sendError(fd, 400, !head, deadline);
    case TargetVerdict::Refused:
        return sendError(fd, 403, !head, deadline);
    case TargetVerdict::Mapped:
        break;
    }
    int file = -1;
    struct stat info
    {
    };
    const int status = openBeneath(root_, relative, file, info);
    if (status != 200)
        return sendError(fd, status, !head, deadline);
    const std::string response =
        responseHead(200, contentTypeFor(relative), (unsigned long long)info.st_size, false);
    bool ok = sendAll(fd, response.data(), response.size(), deadline);
    // The body is as long as Content-Length said; a file cut short meanwhile ends the connection
    // early, which the browser sees as a failed load rather than a wrong file.
    off_t left = head ? 0 : info.st_size;
    std::string chunk(kChunkBytes, '\0');
    while (ok && left > 0)
    {
        const ssize_t n = ::read(file, &chunk[0], (size_t)std::min<off_t>(left, (off_t)kChunkBytes));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        ok = sendAll(fd, chunk.data(), (size_t)n, deadline);
        left -= n;
    }
    ::close(file);
    return ok && left == 0;
}

} // namespace TorvexCli
