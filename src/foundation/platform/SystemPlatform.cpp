/*
 * Answers questions about the running system through POSIX calls: the user's home folder, the
 * release number, the umask, and the outcome of a spawned document opener. The functions stand
 * alone and share no state of their own, except that systemVersionWord passes uname's release text
 * to versionWordFromRelease, which parses it with readNumber. Failures come back as an empty
 * KString or -1.
 */
#include "platform/SystemPlatform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Vn
{
namespace SystemPlatform
{

KString userHomeFromDatabase()
{
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    size_t size = suggested > 0 ? static_cast<size_t>(suggested) : 1024;
    for (;;)
    {
        std::vector<char> buffer(size);
        passwd entry;
        passwd* found = nullptr;
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit, so the buffer doubles and the lookup repeats; the
        // size limit of 1 MiB ends the loop.
        if (rc == ERANGE && size < (1u << 20))
        {
            size *= 2;
            continue;
        }
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr)
            return KString();
        // pw_dir points into buffer, which is destroyed when this pass ends.
        return KString(found->pw_dir);
    }
}

int runDocumentOpener(const KString& url, OpenerGroup group)
{
    char program[] = "xdg-open";
    std::string argument(url.c_str()); // argv wants writable strings
    char* argv[] = {program, &argument[0], nullptr};

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return -1;
    if (group == OpenerGroup::Own)
    {
        posix_spawnattr_setpgroup(&attributes, 0); // a new group, led by the opener
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself, so errno is not consulted here.
    if (spawned != 0)
        return -1;

    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
    {
        // A signal handler can interrupt the wait; leaving then would lose the exit status and
        // leave the child unreaped.
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads decimal digits at *p, saturating at a value far above every field's limit.
static int readNumber(const char*& p, int& value)
{
    // Without a digit, value and p stay untouched, so a caller's default survives.
    if (*p < '0' || *p > '9')
        return 0;
    value = 0;
    while (*p >= '0' && *p <= '9')
    {
        // Growth stops at 999999 at most, which fits an int, but the remaining digits are still
        // skipped so that p ends on the separator.
        if (value < 100000)
            value = value * 10 + (*p - '0');
        ++p;
    }
    return 1;
}

int versionWordFromRelease(const char* release)
{
    if (release == nullptr)
        return -1;
    const char* p = release;
    int major = 0, minor = 0, patch = 0;
    if (!readNumber(p, major) || *p != '.')
        return -1;
    ++p;
    if (!readNumber(p, minor))
        return -1;
    if (*p == '.')
    {
        ++p;
        readNumber(p, patch); // "6.1." leaves the patch level at 0
    }
    if (major > 99)
        major = 99;
    // An unclamped 16 would spill into the major version's bits.
    if (minor > 15)
        minor = 15;
    if (patch > 15)
        patch = 15;
    // "12.3.4" gives bcdMajor 0x12 and the word 0x1234; "5.15.167" gives 0x05FF.
    int bcdMajor = ((major / 10) << 4) | (major % 10);
    return (bcdMajor << 8) | (minor << 4) | patch;
}

int systemVersionWord()
{
    utsname names;
    if (uname(&names) != 0)
        return -1;
    return versionWordFromRelease(names.release);
}

int fileCreationMask()
{
    // The kernel shows the mask in /proc; asking umask() means setting it, which would briefly
    // give files created by other threads a wrong mask.
    if (FILE* f = std::fopen("/proc/self/status", "r"))
    {
        char line[256];
        int mask = -1;
        while (std::fgets(line, sizeof line, f) != nullptr)
        {
            if (std::strncmp(line, "Umask:", 6) == 0)
            {
                char* end = nullptr;
                long value = std::strtol(line + 6, &end, 8);
                // Without octal digits mask stays -1, which leads to the umask() fallback below.
                if (end != line + 6)
                    mask = static_cast<int>(value & 0777);
                break;
            }
        }
        std::fclose(f);
        if (mask >= 0)
            return mask;
    }
    mode_t mask = umask(022);
    umask(mask);
    return static_cast<int>(mask & 0777);
}

} // namespace SystemPlatform
} // namespace Vn
