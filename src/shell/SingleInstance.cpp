/*
 * Hands a later start's working folder and arguments to the running instance over a Unix socket,
 * or makes this process the listener. A claim takes a file lock, tries to connect and hand over,
 * and if nobody listens binds the socket itself and starts a thread. That thread serves clients
 * one after another: it checks the peer, reads a length and a body, decodes them and posts the
 * result to the message thread. A stop descriptor wakes its waits when the destructor runs, and a
 * shared Delivery lets posted callbacks outlive the instance.
 */
#include "SingleInstance.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// Shared by the instance and the callbacks it has posted, so a callback that runs after the
// instance is destroyed still finds valid memory and can see that it must do nothing.
struct SingleInstance::Delivery
{
    std::function<void(const SingleInstance::Message&)> callback;
    std::atomic<bool> alive{true};
};

namespace
{

using Clock = std::chrono::steady_clock;

// A client has this long to send its line; a second start waits this long for the answer.
constexpr int clientTimeoutMs = 2000;
// Counts from the start of sending and covers the answer too, so time spent waiting behind another
// client in the listener's queue uses it up.
constexpr int answerTimeoutMs = 5000;

constexpr unsigned char answerTaken = 1;
constexpr unsigned char answerRefused = 0;

// Closes a descriptor when it goes out of scope unless released.
class FdGuard
{
public:
    explicit FdGuard(int f = -1) : fd(f) {}
    ~FdGuard()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd; }
    // Leaves -1 behind, so the destructor does not close a descriptor that now belongs to someone
    // else.
    int release() { return std::exchange(fd, -1); }

private:
    int fd;
};

// The mask 077 covers all group and other permission bits: 0700 passes, 0750 does not.
bool isPrivateFolderOfOurs(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Makes the folder if missing and opens it; -1 when it is not a real folder of this user or cannot
// be closed to group and others.
int openPrivateFolder(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return -1;
    // An existing entry is accepted here because the checks below decide whether it is usable.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    // The checks that follow use this descriptor, not the path, so they describe the very folder
    // that was opened even if the path is replaced meanwhile. O_NOFOLLOW makes the open fail on a
    // symbolic link.
    FdGuard dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0)
        return -1;
    struct stat st = {};
    if (::fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return -1;
    if ((st.st_mode & 077) != 0)
    {
        // Ours but open to others (made by hand, or an old umask): closing it is safe, as anything
        // another user may have put there is checked by user id before it is trusted.
        if (::fchmod(dir.get(), 0700) != 0 || ::fstat(dir.get(), &st) != 0 || !isPrivateFolderOfOurs(st))
            return -1;
    }
    return dir.release();
}

// Works byte by byte, so a slash cannot lead out of the folder and a two-byte UTF-8 letter becomes
// two underscores. "a/b c" gives "a_b_c", ".x" gives "app.x" and an empty id gives "app". Ids that
// differ only in replaced characters share one channel.
std::string fileNameFor(const juce::String& appId)
{
    std::string name;
    for (const char c : appId.toStdString())
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                           || c == '_' || c == '.';
        name += plain ? c : '_';
    }
    if (name.empty() || name[0] == '.')
        name.insert(0, "app");
    return name;
}

bool makeAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // Equality is refused as well, because the terminating zero needs a byte: with a 108-byte
    // sun_path the longest path is 107 bytes.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The kernel supplies these credentials, so the other side cannot choose them. Used by both the
// connecting and the accepting side.
bool peerIsThisUser(int fd)
{
    ucred credentials = {};
    socklen_t size = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && size == sizeof(credentials)
           && credentials.uid == ::geteuid();
}

// Clamped at 0 because poll takes a negative timeout as "wait forever"; a deadline that has passed
// must make it return at once.
int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is ready for events, or until stopFd (when >= 0) is readable, or the deadline.
bool waitFor(int fd, short events, int stopFd, Clock::time_point deadline)
{
    for (;;)
    {
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(fds, stopFd >= 0 ? 2 : 1, millisecondsLeft(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        // A stop request wins even when fd is ready too, so ending does not wait for a client that
        // keeps sending.
        if (n <= 0 || (stopFd >= 0 && fds[1].revents != 0))
            return false;
        // Also reached when poll reports only a hang-up or an error; the recv or send that follows
        // then finds out which.
        return true;
    }
}

// Reads exactly size bytes. 1 when read, 0 at end of stream before the first byte, -1 on an error,
// a timeout, a stop request or an end of stream in the middle.
int readFully(int fd, void* data, size_t size, int stopFd, Clock::time_point deadline)
{
    auto* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < size)
    {
        if (!waitFor(fd, POLLIN, stopFd, deadline))
            return -1;
        // May return fewer bytes than asked for. The deadline is a fixed point in time, so a
        // client that trickles single bytes does not extend it.
        const ssize_t n = ::recv(fd, p + done, size - done, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return n == 0 && done == 0 ? 0 : -1;
        done += static_cast<size_t>(n);
    }
    return 1;
}

bool writeFully(int fd, const void* data, size_t size, Clock::time_point deadline)
{
    const auto* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size)
    {
        if (!waitFor(fd, POLLOUT, -1, deadline))
            return false;
        // Without MSG_NOSIGNAL a peer that has closed would raise SIGPIPE, which by default ends
        // the process. MSG_DONTWAIT keeps a send larger than the free buffer space from blocking
        // past the deadline.
        const ssize_t n = ::send(fd, p + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

enum class HandOver
{
    NoListener, // nobody listens (no socket file, a stale one, or the listener went away)
    Done,
    Failed
};

HandOver handOver(const std::string& socketPath, const std::string& text)
{
    sockaddr_un address;
    if (!makeAddress(socketPath, address))
        return HandOver::Failed;
    FdGuard s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.get() < 0)
        return HandOver::Failed;
    int r;
    do
        r = ::connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    while (r != 0 && errno == EINTR);
    // NoListener lets claim remove the file and take its place, so just these errors lead there.
    // Any other error gives Failed and leaves the file alone.
    if (r != 0)
        return errno == ENOENT || errno == ECONNREFUSED || errno == ENOTSOCK ? HandOver::NoListener
                                                                               : HandOver::Failed;
    if (!peerIsThisUser(s.get()))
        return HandOver::Failed;

    if (text.size() > static_cast<size_t>(SingleInstance::maxMessageBytes))
        return HandOver::Failed;
    // The length goes first, lowest byte first: 300 is 0x12C and is sent as 2C 01 00 00.
    std::vector<char> message(4 + text.size());
    const auto length = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i)
        message[static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
    std::memcpy(message.data() + 4, text.data(), text.size());

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(answerTimeoutMs);
    if (!writeFully(s.get(), message.data(), message.size(), deadline))
        return HandOver::Failed;
    unsigned char answer = answerRefused;
    switch (readFully(s.get(), &answer, 1, -1, deadline))
    {
    case 1:
        return answer == answerTaken ? HandOver::Done : HandOver::Failed;
    case 0:
        // Closed without an answer: the listener ended while we were in its queue.
        return HandOver::NoListener;
    default:
        return HandOver::Failed;
    }
}

// Waits without a time limit and starts again when a signal interrupts it. The lock belongs to the
// open file, so two claims within one process exclude each other as well.
void lockExclusive(int fd)
{
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR)
    {
    }
}

} // namespace

// Folder "/a" with the arguments "x" and "" becomes the six bytes "/a", 0, "x", 0, 0: an empty
// argument survives as a lone zero byte.
std::string SingleInstance::encode(const Message& message)
{
    std::string bytes = message.workingFolder.toStdString();
    bytes += '\0';
    for (const juce::String& argument : message.arguments)
    {
        bytes += argument.toStdString();
        bytes += '\0';
    }
    return bytes;
}

std::optional<SingleInstance::Message> SingleInstance::decode(const char* data, size_t size)
{
    // The final zero byte is what keeps strlen below inside the buffer. Testing the size first
    // avoids reading before the start of an empty one.
    if (size == 0 || data[size - 1] != '\0')
        return std::nullopt;
    Message message;
    bool first = true;
    for (const char* part = data; part < data + size;)
    {
        const size_t length = std::strlen(part);
        if (!juce::CharPointer_UTF8::isValidString(part, static_cast<int>(length)))
            return std::nullopt;
        const juce::String text = juce::String::fromUTF8(part, static_cast<int>(length));
        if (first)
            message.workingFolder = text;
        else
            message.arguments.add(text);
        first = false;
        // Steps over the zero byte too. After the last part this lands exactly on data + size and
        // ends the loop.
        part += length + 1;
    }
    return message;
}

juce::File SingleInstance::defaultFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st = {};
    // lstat does not follow links, so a runtime folder given as a symbolic link falls through to
    // the /tmp path.
    if (runtime != nullptr && runtime[0] == '/' && ::lstat(runtime, &st) == 0 && isPrivateFolderOfOurs(st))
        return juce::File(juce::String::fromUTF8(runtime));
    return juce::File("/tmp/torvex-midi5-" + juce::String(static_cast<juce::int64>(::geteuid())));
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const juce::String& appId, const Message& message,
                                                      std::function<void(const Message&)> onMessage, Role& role,
                                                      const juce::File& folder)
{
    // Set first, so that each early return below reports failure without setting it again.
    role = Role::Failed;
    const juce::File where = folder == juce::File() ? defaultFolder() : folder;
    const std::string folderPath = where.getFullPathName().toStdString();
    FdGuard dir(openPrivateFolder(folderPath));
    if (dir.get() < 0)
        return nullptr;

    const std::string name = fileNameFor(appId);
    // Opened relative to the checked folder. The lock file stays behind when an instance ends: if
    // it were deleted, one start could hold the old file while another locked a new one.
    FdGuard lock(::openat(dir.get(), (name + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock.get() < 0)
        return nullptr;
    // Held while we look for a listener and, finding none, become it; released at return.
    lockExclusive(lock.get());

    const std::string socketPath = folderPath + "/" + name + ".socket";
    switch (handOver(socketPath, encode(message)))
    {
    case HandOver::Done:
        role = Role::HandedOver;
        return nullptr;
    case HandOver::Failed:
        return nullptr;
    case HandOver::NoListener:
        break;
    }

    sockaddr_un address;
    if (!makeAddress(socketPath, address))
        return nullptr;
    // Whatever is there is left by an instance that is gone: nobody answered under the lock.
    if (::unlinkat(dir.get(), (name + ".socket").c_str(), 0) != 0 && errno != ENOENT)
        return nullptr;
    FdGuard listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listening.get() < 0)
        return nullptr;
    if (::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return nullptr;
    struct stat st = {};
    // The mode is narrowed before listen, so no connection can be made while the file has wider
    // permissions. st records the file's identity for the destructor.
    if (::fchmodat(dir.get(), (name + ".socket").c_str(), 0600, 0) != 0
        || ::fstatat(dir.get(), (name + ".socket").c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || ::listen(listening.get(), 16) != 0)
    {
        ::unlinkat(dir.get(), (name + ".socket").c_str(), 0);
        return nullptr;
    }
    FdGuard stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (stop.get() < 0)
    {
        ::unlinkat(dir.get(), (name + ".socket").c_str(), 0);
        return nullptr;
    }

    std::unique_ptr<SingleInstance> instance(new SingleInstance());
    instance->socketPath = socketPath;
    instance->socketDevice = static_cast<unsigned long long>(st.st_dev);
    instance->socketInode = static_cast<unsigned long long>(st.st_ino);
    instance->listenFd = listening.release();
    instance->stopFd = stop.release();
    instance->delivery = std::make_shared<Delivery>();
    instance->delivery->callback = std::move(onMessage);
    ::flock(lock.get(), LOCK_UN);
    // Unlocked but kept open, since the destructor locks it again. The socket already listens, so
    // a start that gets the lock now can connect and wait in the queue even before the thread
    // runs.
    instance->lockFd = lock.release();
    // Started last, because the thread reads the descriptors and delivery set above without a
    // lock.
    instance->listener = std::thread([p = instance.get()] { p->listen(); });
    role = Role::First;
    return instance;
}

SingleInstance::~SingleInstance()
{
    // An eventfd takes an 8-byte count. Nobody reads it back, so stopFd stays readable and stops
    // whichever wait the thread is in or enters next.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFd, &one, sizeof(one));
    if (listener.joinable())
        listener.join();
    ::close(listenFd);
    // Set after the join, when no further callback can be posted; those still queued see false and
    // skip the call.
    delivery->alive = false;

    // Under the lock, so that a start that is just taking over the name is not disturbed; its
    // socket file is a new one, which stays.
    lockExclusive(lockFd);
    struct stat st = {};
    // Device and inode together identify the file, so a socket that a newer instance bound at the
    // same path does not match and is kept.
    if (::lstat(socketPath.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_dev) == socketDevice
        && static_cast<unsigned long long>(st.st_ino) == socketInode)
        ::unlink(socketPath.c_str());
    ::close(lockFd); // also unlocks
    ::close(stopFd);
}

juce::File SingleInstance::getSocketFile() const
{
    return juce::File(juce::String::fromUTF8(socketPath.c_str()));
}

void SingleInstance::listen()
{
    for (;;)
    {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || fds[1].revents != 0)
            return;
        if (fds[0].revents & (POLLERR | POLLNVAL))
            return;
        const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        serveClient(client);
        ::close(client);
    }
}

void SingleInstance::serveClient(int client)
{
    if (!peerIsThisUser(client))
        return;
    // One deadline for header and body together.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(clientTimeoutMs);
    unsigned char header[4];
    if (readFully(client, header, sizeof(header), stopFd, deadline) != 1)
        return;
    const std::uint32_t length = static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8
                                 | static_cast<std::uint32_t>(header[2]) << 16
                                 | static_cast<std::uint32_t>(header[3]) << 24;
    unsigned char answer = answerRefused;
    if (length <= static_cast<std::uint32_t>(maxMessageBytes))
    {
        // The length was checked before this allocation, so a client cannot make it exceed 65536
        // bytes. A length of 0 skips the read and is refused by decode.
        std::vector<char> bytes(length);
        if (length > 0 && readFully(client, bytes.data(), length, stopFd, deadline) != 1)
            return;
        if (const std::optional<Message> message = decode(bytes.data(), length))
        {
            // Captures copies, not this: it runs later on the message thread, when the instance
            // may be gone. The answer therefore means queued, not handled.
            const bool posted = juce::MessageManager::callAsync([d = delivery, m = *message] {
                if (d->alive && d->callback)
                    d->callback(m);
            });
            if (posted)
                answer = answerTaken;
        }
    }
    // Gets a fresh time limit, so a message that arrived just in time can still be answered; one
    // client holds the thread for about 4 s at most.
    writeFully(client, &answer, 1, Clock::now() + std::chrono::milliseconds(clientTimeoutMs));
}
