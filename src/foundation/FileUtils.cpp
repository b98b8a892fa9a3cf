#include "FileUtils.h"

#include "StringUtils.h"
#include "platform/SystemPlatform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Vn
{

// ---- helpers

// strerror_r comes in two flavours (GNU returns the text, XSI an error code); both are
// thread-safe, unlike strerror.
[[maybe_unused]] static const char* pickErrorText(const char* gnuText, const char*)
{
    return gnuText;
}
[[maybe_unused]] static const char* pickErrorText(int xsiResult, const char* buffer)
{
    return xsiResult == 0 ? buffer : "unknown error";
}

static KString errorText(int err)
{
    char buffer[256] = {0};
    return KString(pickErrorText(strerror_r(err, buffer, sizeof buffer), buffer));
}

static void setError(KString* error, const KString& text)
{
    if (error != nullptr)
        *error = text;
}

// dir and name joined by one "/"; an empty dir leaves name relative to the working folder.
static KString joinPath(const KString& dir, const KString& name)
{
    if (dir.isEmpty())
        return name;
    if (dir.endsWith('/'))
        return dir + name;
    return dir + "/" + name;
}

// ---- whole files

// read() until count bytes are in or the file ends; the number read, or -1 with errno set.
static ssize_t readUpTo(int fd, unsigned char* buffer, size_t count)
{
    size_t got = 0;
    while (got < count)
    {
        const ssize_t n = ::read(fd, buffer + got, count - got);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

static void* outOfMemory(long long length, KString* error)
{
    setError(error,
             "out of memory (trying to allocate " + KString::fromInt(static_cast<int>(length)) + " bytes).");
    return nullptr;
}

// A regular file holds exactly what its size says from the current position on: a larger one is
// refused before reading, a smaller delivery is an error.
static void* readRegularFile(int fd, const struct stat& st, const KString& name, int maxSize, int& size,
                             int& tooLarge, KString* error)
{
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    const long long length = st.st_size - (position > 0 && position <= st.st_size ? position : 0);
    if (length > maxSize)
    {
        tooLarge = 1;
        return nullptr;
    }
    // One byte at least, so that an empty file still gives a valid, freeable block.
    unsigned char* buffer =
        static_cast<unsigned char*>(std::malloc(length > 0 ? static_cast<size_t>(length) : 1));
    if (buffer == nullptr)
        return outOfMemory(length, error);
    const ssize_t got = readUpTo(fd, buffer, static_cast<size_t>(length));
    if (got != length)
    {
        // A file that delivers fewer bytes than it claims sets no error.
        const int err = got < 0 ? errno : 0;
        std::free(buffer);
        setError(error, "cannot read '" + name +
                            "': " + (err != 0 ? errorText(err) : KString("the file ended early")));
        return nullptr;
    }
    size = static_cast<int>(length);
    return buffer;
}

// A pipe or a terminal tells no size: read in growing steps until its end or one byte past
// maxSize.
static void* readStream(int fd, const KString& name, int maxSize, int& size, int& tooLarge, KString* error)
{
    constexpr size_t FirstStep = 64 * 1024;
    const size_t limit = static_cast<size_t>(maxSize) + 1;
    size_t capacity = std::min(FirstStep, limit);
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    if (buffer == nullptr)
        return outOfMemory(static_cast<long long>(capacity), error);
    size_t got = 0;
    for (;;)
    {
        const ssize_t n = readUpTo(fd, buffer + got, capacity - got);
        if (n < 0)
        {
            const int err = errno;
            std::free(buffer);
            setError(error, "cannot read '" + name + "': " + errorText(err));
            return nullptr;
        }
        got += static_cast<size_t>(n);
        if (got < capacity) // the end came first
            break;
        if (got == limit)
        {
            std::free(buffer);
            tooLarge = 1;
            return nullptr;
        }
        const size_t larger = std::min(capacity * 2, limit);
        unsigned char* grown = static_cast<unsigned char*>(std::realloc(buffer, larger));
        if (grown == nullptr)
        {
            std::free(buffer);
            return outOfMemory(static_cast<long long>(larger), error);
        }
        buffer = grown;
        capacity = larger;
    }
    size = static_cast<int>(got);
    return buffer;
}

void* readDescriptorAtMost(int fd, const KString& name, int maxSize, int& size, int& tooLarge, KString* error)
{
    size = 0;
    tooLarge = 0;
    maxSize = std::max(0, std::min(maxSize, WholeFileLimit));
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
    {
        setError(error, "cannot read '" + name + "': " + errorText(fd < 0 ? EBADF : errno));
        return nullptr;
    }
    if (S_ISDIR(st.st_mode))
    {
        setError(error, "cannot read '" + name + "': " + errorText(EISDIR));
        return nullptr;
    }
    if (S_ISREG(st.st_mode))
        return readRegularFile(fd, st, name, maxSize, size, tooLarge, error);
    return readStream(fd, name, maxSize, size, tooLarge, error);
}

void* readFileAtMost(const KString& path, int maxSize, int& size, int& tooLarge, KString* error)
{
    size = 0;
    tooLarge = 0;
    maxSize = std::max(0, std::min(maxSize, WholeFileLimit));
    // Opened without blocking and checked before reading: only a regular file has contents to
    // map. A named pipe would otherwise block the caller (the message thread) until someone
    // writes to it, and the C library opens folders for reading too.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    const int statResult = fd >= 0 ? fstat(fd, &st) : -1;
    if (statResult != 0 || !S_ISREG(st.st_mode))
    {
        KString reason;
        if (statResult != 0)
            reason = errorText(errno);
        else if (S_ISDIR(st.st_mode))
            reason = errorText(EISDIR);
        else
            reason = "not a regular file";
        if (fd >= 0)
            ::close(fd);
        setError(error, "cannot open '" + path + "': " + reason);
        return nullptr;
    }
    void* buffer = readRegularFile(fd, st, path, maxSize, size, tooLarge, error);
    ::close(fd);
    return buffer;
}

void* getMemoryMappedFile(const KString& path, int& size, KString* error)
{
    int tooLarge = 0;
    void* buffer = readFileAtMost(path, WholeFileLimit, size, tooLarge, error);
    if (tooLarge)
        setError(error, "cannot read '" + path + "': larger than 2 GB");
    return buffer;
}

void freeMemoryMappedFile(void* buffer)
{
    std::free(buffer);
}

// Follows symbolic links at the end of path to the name of the file they finally point to
// (which need not exist). 0 with err set when a link cannot be read or links loop.
static int resolveFinalLink(const KString& path, KString& resolved, int& err)
{
    KString current = path;
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        {
            resolved = current;
            return 1;
        }
        std::vector<char> target(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : PATH_MAX);
        ssize_t n = readlink(current.c_str(), target.data(), target.size());
        if (n < 0)
        {
            err = errno;
            return 0;
        }
        if (static_cast<size_t>(n) >= target.size()) // the link grew while we read it
        {
            err = ENAMETOOLONG;
            return 0;
        }
        KString link(target.data(), static_cast<int>(n));
        current = link.startsWith('/') ? link : joinPath(ExtractFileDir(current), link);
    }
    err = ELOOP;
    return 0;
}

static int writeAll(int fd, const unsigned char* data, int size)
{
    while (size > 0)
    {
        ssize_t n = write(fd, data, static_cast<size_t>(size));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return 0;
        }
        if (n == 0) // nothing written and no reason given: treat as a full disk
        {
            errno = ENOSPC;
            return 0;
        }
        data += n;
        size -= static_cast<int>(n);
    }
    return 1;
}

// "." + the target's file name + ".": the start of its temporary files' names, which end in six
// letters and digits (mkstemp's). The name is cut to 100 bytes to leave room for the rest within
// the file system's name limit.
static KString tempFilePrefix(const KString& target)
{
    KString name = ExtractFileName(target);
    if (name.length() > 100)
        name = name.substr(0, 100);
    return "." + name + ".";
}

static int isTempFileSuffix(const char* suffix)
{
    int n = 0;
    for (; suffix[n] != 0; ++n)
    {
        const char c = suffix[n];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return 0;
    }
    return n == 6;
}

static int sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The cleaner for a target whose symbolic links are already followed.
static int removeLeftoverTempFilesOf(const KString& target)
{
    if (ExtractFileName(target).isEmpty())
        return 0;
    const KString prefix = tempFilePrefix(target);
    const KString dir = ExtractFileDir(target);
    int dirFd = open(dir.isEmpty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR* folder = fdopendir(dirFd);
    if (folder == nullptr)
    {
        close(dirFd);
        return 0;
    }
    const size_t prefixLength = static_cast<size_t>(prefix.length());
    const time_t now = time(nullptr);
    int removed = 0;
    while (dirent* entry = readdir(folder))
    {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix.c_str(), prefixLength) != 0 || !isTempFileSuffix(name + prefixLength))
            continue;
        // Looked at without following links and without opening: only a regular file of ours
        // that has not been touched for a while is even opened.
        struct stat named;
        if (fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != geteuid() || now - named.st_mtime < LeftoverTempFileMinAge)
            continue;
        int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A live writer holds the lock until its rename; a killed one held it no longer. The
        // name is checked again under the lock: it must still be the file that was locked.
        struct stat opened;
        struct stat again;
        if (fstat(fd, &opened) == 0 && sameFile(opened, named) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dirFd, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(again, opened) &&
            unlinkat(dirFd, name, 0) == 0)
            ++removed;
        close(fd); // releases the lock
    }
    closedir(folder); // closes dirFd
    return removed;
}

int RemoveLeftoverTempFiles(const KString& path)
{
    KString target;
    int err = 0;
    if (path.isEmpty() || !resolveFinalLink(path, target, err))
        return 0;
    return removeLeftoverTempFilesOf(target);
}

// Creates the temporary file for target, locked, and stores its name. Returns the descriptor,
// or -1 with errno set.
static int createLockedTempFile(const KString& target, std::string& tempName)
{
    const std::string pattern = joinPath(ExtractFileDir(target), tempFilePrefix(target) + "XXXXXX").c_str();
    for (int attempt = 0;; ++attempt)
    {
        tempName = pattern;
        int fd = mkostemp(&tempName[0], O_CLOEXEC);
        if (fd < 0)
            return -1;
        // A new file: only a cleaner can hold its lock, and only for a moment. A file system
        // without locks gives an error here; its cleaners cannot lock either, so they remove
        // nothing and the write goes on unlocked.
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR)
        {
        }
        // A writer stalled between creating and locking its file for longer than the cleaners'
        // minimum age may find the name removed (and even taken again): start over then.
        struct stat mine;
        struct stat named;
        if (fstat(fd, &mine) == 0 && lstat(tempName.c_str(), &named) == 0 && sameFile(mine, named))
            return fd;
        close(fd);
        if (attempt == 4)
        {
            errno = EAGAIN;
            return -1;
        }
    }
}

int WriteWholeFile(const KString& path, const void* data, int size, KString* error)
{
    auto fail = [&](const KString& reason)
    {
        setError(error, "cannot write '" + path + "': " + reason);
        return 0;
    };
    if (path.isEmpty() || size < 0 || (data == nullptr && size > 0))
        return fail(errorText(EINVAL));

    KString target;
    int err = 0;
    if (!resolveFinalLink(path, target, err))
        return fail(errorText(err));

    struct stat old;
    int replacing = 0;
    if (stat(target.c_str(), &old) == 0)
    {
        if (S_ISDIR(old.st_mode))
            return fail(errorText(EISDIR));
        // Renaming over a device or pipe would replace the special file itself.
        if (!S_ISREG(old.st_mode))
            return fail("not a regular file");
        replacing = 1;
    }
    else if (errno != ENOENT)
        return fail(errorText(errno));

    // Before creating our own: what killed writers left takes room the new file may need.
    removeLeftoverTempFilesOf(target);

    // A hidden name beside the target: rename() only replaces atomically within one file system.
    std::string tempName;
    int fd = createLockedTempFile(target, tempName);
    if (fd < 0)
    {
        // The temporary file is the first thing made in the target's folder; ENOENT here means the
        // folder itself is missing, which the system's "No such file or directory" hides.
        const int err = errno;
        if (err == ENOENT)
            return fail("the folder '" + ExtractFileDir(target) + "' does not exist");
        return fail(errorText(err));
    }
    // A second descriptor of the same open file keeps the lock from the close below (which still
    // reports late write errors) until the rename is done.
    int lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);

    auto failAndRemove = [&](int code)
    {
        unlink(tempName.c_str());
        if (fd >= 0)
            close(fd);
        if (lockFd >= 0)
            close(lockFd);
        return fail(errorText(code));
    };
    if (lockFd < 0)
        return failAndRemove(errno);

    mode_t mode =
        replacing ? (old.st_mode & 07777) : static_cast<mode_t>(0666 & ~SystemPlatform::fileCreationMask());
    if (replacing && (old.st_uid != geteuid() || old.st_gid != getegid()))
    {
        // Best effort, as writing in place would keep the owner; only a privileged process may
        // give a file away, and a failure here does not make the new contents wrong.
        int ignored = fchown(fd, old.st_uid, old.st_gid);
        (void)ignored;
    }
    // After fchown, which clears set-id bits.
    if (fchmod(fd, mode) != 0)
        return failAndRemove(errno);
    if (!writeAll(fd, static_cast<const unsigned char*>(data), size))
        return failAndRemove(errno);
    if (fsync(fd) != 0)
        return failAndRemove(errno);
    int closeResult = close(fd);
    fd = -1;
    if (closeResult != 0)
        return failAndRemove(errno);
    if (rename(tempName.c_str(), target.c_str()) != 0)
        return failAndRemove(errno);
    close(lockFd);

    // Make the rename itself durable; the new contents are complete either way.
    KString dir = ExtractFileDir(target);
    int dirFd = open(dir.isEmpty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        fsync(dirFd);
        close(dirFd);
    }
    return 1;
}

// ---- file and folder tests and operations

int fileExists(const char* path)
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

int dirExists(const char* path)
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int dirOrFileExists(const char* path)
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0;
}

int fileIsReadOnly(const char* path)
{
    return path == nullptr || access(path, W_OK) != 0;
}

int fileRename(const char* from, const char* to)
{
    return from != nullptr && to != nullptr && std::rename(from, to) == 0;
}

int fileDelete(const char* path)
{
    return path != nullptr && std::remove(path) == 0;
}

int truncateFile(const char* path)
{
    if (path == nullptr)
        return EINVAL;
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return errno != 0 ? errno : -1;
    return std::fclose(f) == 0 ? 0 : (errno != 0 ? errno : -1);
}

long long getFileSize(const char* path)
{
    if (path == nullptr)
        return -1;
    // Non-blocking, so that a named pipe without a writer does not hang the caller.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    long long size = -1;
    if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
        size = static_cast<long long>(st.st_size);
    close(fd);
    return size;
}

int isFileSystemRoot(const char* path)
{
    return path != nullptr && std::strcmp(path, "/") == 0;
}

int forceDirectories(const char* path)
{
    if (path == nullptr || *path == 0)
        return 0;
    // Walk up to "/" or the nearest existing folder, remembering where each missing folder's
    // name ends; then create them top-down. A loop over one buffer rather than recursion, so
    // that a path made of many thousands of "/" can neither exhaust the stack nor take
    // quadratic time copying prefixes.
    std::string chain(path);
    std::vector<size_t> missingEnds;
    size_t end = chain.size();
    for (;;)
    {
        char saved = chain[end];
        chain[end] = 0;
        int exists = (end == 1 && chain[0] == '/') || dirExists(chain.c_str());
        chain[end] = saved;
        if (exists)
            break;
        size_t slash = chain.rfind('/', end - 1);
        if (slash == std::string::npos || slash == 0)
            return 0;
        missingEnds.push_back(end);
        end = slash;
    }
    for (size_t i = missingEnds.size(); i-- > 0;)
    {
        size_t folderEnd = missingEnds[i];
        char saved = chain[folderEnd];
        chain[folderEnd] = 0;
        int made = mkdir(chain.c_str(), 0777) == 0;
        chain[folderEnd] = saved;
        if (!made)
            return 0;
    }
    return 1;
}

int FileExists(const KString& path)
{
    return fileExists(path.c_str());
}
int DirExists(const KString& path)
{
    return dirExists(path.c_str());
}
int DirOrFileExists(const KString& path)
{
    return dirOrFileExists(path.c_str());
}
int FileIsReadOnly(const KString& path)
{
    return fileIsReadOnly(path.c_str());
}
int FileRename(const KString& from, const KString& to)
{
    return fileRename(from.c_str(), to.c_str());
}
int FileDelete(const KString& path)
{
    return fileDelete(path.c_str());
}
int TruncateFile(const KString& path)
{
    return truncateFile(path.c_str());
}
long long getFileSize(const KString& path)
{
    return getFileSize(path.c_str());
}
int ForceDirectories(const KString& path)
{
    return forceDirectories(path.c_str());
}

int IsAbsoluteFilename(const KString& name)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name.c_str());
    while (*p == '"' || (*p >= 1 && *p <= 32))
        ++p;
    return p[0] == '/' && p[1] != 0;
}

KString MakeAbsoluteFilename(const KString& name, const KString& base)
{
    if (IsAbsoluteFilename(name))
        return name;
    if (name.startsWith('/') || base.endsWith('/'))
        return base + name;
    return base + "/" + name;
}

KString GetTempFilename(const KString& base)
{
    KString folder = base.isEmpty() ? KString("/tmp") : base;
    KString prefix("temp");
    KString extension(".tmp");
    if (FileExists(base))
    {
        KString dir = base.extractFileDir();
        // A bare file name lives in the working folder; the name itself is no folder to use.
        folder = dir.isEmpty() ? KString(".") : dir;
        KString name = base.extractFileName();
        if (!name.isEmpty())
            prefix = name;
        KString ext = base.extractFileExtension();
        if (!ext.isEmpty())
            extension = ext;
    }
    for (int n = 1; n < INT_MAX; ++n)
    {
        KString candidate = folder + "/" + prefix + KString::fromInt(n) + extension;
        if (!FileExists(candidate))
            return candidate;
    }
    return KString();
}

// ---- user folders and platform services

KString getHomeDirectory()
{
    // An empty HOME counts as unset: it would put the settings folder at the root.
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != 0)
        return KString(home);
    KString fromDatabase = SystemPlatform::userHomeFromDatabase();
    if (!fromDatabase.isEmpty())
        return fromDatabase;
    return KString("~");
}

KString getMyDocumentsDirectory()
{
    return getHomeDirectory() + "/Documents";
}

KString getOrvikSettingsBaseDir()
{
    return getHomeDirectory() + "/" + "." + "Torvex Halden";
}

int ExecuteFile(const char* file, const char*, const char*)
{
    if (file == nullptr || *file == 0)
        return 0;
    KString url("file:///");
    for (const char* p = file; *p != 0; ++p)
    {
        switch (*p)
        {
        case ' ':
            url += "%20";
            break;
        case '\'':
            url += "%27";
            break;
        case '"':
            url += "%22";
            break;
        default:
            url += *p;
        }
    }
    return SystemPlatform::runDocumentOpener(url) == 0;
}

int OpenUrlInBrowser(const char* url)
{
    if (url == nullptr || *url == 0)
        return 0;
    return SystemPlatform::runDocumentOpener(KString(url), SystemPlatform::OpenerGroup::Own) == 0;
}

KString getEditionName()
{
    return KString();
}

// ---- system version

static std::atomic<int> CachedSystemVersionWord{-1};

int getSystemVersionWord()
{
    int word = CachedSystemVersionWord.load(std::memory_order_relaxed);
    if (word == -1)
    {
        word = SystemPlatform::systemVersionWord();
        if (word != -1)
            CachedSystemVersionWord.store(word, std::memory_order_relaxed);
    }
    return word;
}

int versionWordMajor(int word)
{
    if (word < 0)
        return 0;
    int bcd = (word >> 8) & 0xFF;
    return (bcd >> 4) * 10 + (bcd & 0x0F);
}

int versionWordMinor(int word)
{
    return word < 0 ? 0 : (word >> 4) & 0x0F;
}

int versionWordPatch(int word)
{
    return word < 0 ? 0 : word & 0x0F;
}

int versionWordAtLeast(int word, int major, int minor)
{
    if (word < 0)
        return 0;
    int own = versionWordMajor(word);
    return own > major || (own == major && versionWordMinor(word) >= minor);
}

int needPlatform()
{
    return getSystemVersionWord() != -1;
}
int getOSVersionMajor()
{
    return versionWordMajor(getSystemVersionWord());
}
int getOSVersionMinor()
{
    return versionWordMinor(getSystemVersionWord());
}
int getOSVersionMinorMinor()
{
    return versionWordPatch(getSystemVersionWord());
}

KString getOSVersionString()
{
    int word = getSystemVersionWord();
    if (word == -1)
        return KString("(unknown OSX version)");
    return KString::format("%d.%d.%d", versionWordMajor(word), versionWordMinor(word),
                           versionWordPatch(word));
}

int isTiger()
{
    return versionWordAtLeast(getSystemVersionWord(), 10, 4);
}
int isLeopard()
{
    return versionWordAtLeast(getSystemVersionWord(), 10, 5);
}
int isSnowleopard()
{
    return versionWordAtLeast(getSystemVersionWord(), 10, 6);
}
int isLion()
{
    return versionWordAtLeast(getSystemVersionWord(), 10, 7);
}

// ---- number parsing

int parseNumber(const KString& text, int pos, int& value)
{
    const char* s = text.c_str();
    int start = pos <= 1 ? 0 : pos - 1;
    if (start >= text.length())
        return 0;
    // Every read below stops at the terminating zero, so no index passes the end of the text.
    int i = start;
    char sign = 0;
    if (s[i] == '+' || s[i] == '-')
        sign = s[i++];
    int hex = 0;
    int zeroX = 0;
    if (s[i] == '$')
    {
        hex = 1;
        ++i;
    }
    else if (s[i] == '0' && s[i + 1] == 'x')
    {
        hex = zeroX = 1;
        i += 2;
    }
    if (hex && (s[i] == '+' || s[i] == '-'))
    {
        if (sign != 0)
            return 0;
        sign = s[i++];
    }

    int digitsStart = i;
    if (hex)
    {
        while (HexToInt(s[i]) >= 0)
            ++i;
    }
    else
    {
        while (StrToInt(s[i]) >= 0)
            ++i;
    }
    if (i == digitsStart)
    {
        if (zeroX && sign == 0) // "0x" alone: the leading "0" is the number
        {
            value = 0;
            return 1;
        }
        return 0;
    }

    KString digits(s + digitsStart, i - digitsStart);
    int v = hex ? HexToIntD(digits, -1) : StrToIntDef(digits, -1);
    // A converted value that is already negative (wrapped) is not negated: -INT_MIN overflows.
    if (sign == '-' && v >= 0)
        v = -v;
    value = v;
    return i - start;
}

int parseNumber(const KString& text, int& value)
{
    int taken = parseNumber(text, 1, value);
    return taken > 0 && taken == text.length();
}

namespace
{

// The value of the run of digits (as digitValue reads them) from pos, wrapping past 32 bits;
// count is the run's length. Nothing for a position outside the text.
int parseDigitRun(const KString& text, int pos, int& count, unsigned base, int (*digitValue)(char))
{
    count = 0;
    if (pos < 0 || pos >= text.length())
        return 0;
    unsigned value = 0;
    int i = pos;
    for (int digit; (digit = digitValue(text[i])) >= 0; ++i)
        value = value * base + static_cast<unsigned>(digit);
    count = i - pos;
    return static_cast<int>(value);
}

} // namespace

int parseHex(const KString& text, int pos, int& count)
{
    return parseDigitRun(text, pos, count, 16u, HexToInt);
}

int parseInt(const KString& text, int pos, int& count)
{
    return parseDigitRun(text, pos, count, 10u, StrToInt);
}

double parseDouble(const KString& text)
{
    return std::atof(text.c_str());
}

} // namespace Vn
