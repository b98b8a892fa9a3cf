/*
 * Runs the file helpers against a real file system and checks results, error texts and what is
 * left on disk. Tests built on the fixture get a fresh folder under /tmp, create the files, links
 * and pipes they need in it, and have the tree deleted at teardown. Environment variables and the
 * working folder belong to the whole process, so scope guards put them back. Resource limits and
 * fatal signals cannot be undone that way, so those cases run in a forked child that reports
 * through a pipe or its wait status. The last tests stop a writer halfway to get real temporary
 * files, then age or lock them or kill the writer, to pin down which ones a later save may delete.
 */
#include "FileUtils.h"
#include "TestFiles.h"
#include "platform/SystemPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "SanitizerBuild.h"

using namespace Vn;

namespace
{

// Sets an environment variable for one scope and restores the previous state afterwards.
class EnvGuard
{
public:
    explicit EnvGuard(const char* name) : name_(name)
    {
        const char* old = std::getenv(name);
        // An unset variable and one set to an empty text are different states. This flag keeps
        // them apart, so the destructor unsets the first and sets the second back to empty.
        wasSet_ = old != nullptr;
        // The text is copied now because a later setenv or unsetenv may invalidate the pointer
        // from getenv. The test is also needed because a std::string must not be assigned a null
        // pointer.
        if (wasSet_)
            old_ = old;
    }
    ~EnvGuard()
    {
        // The last argument 1 makes setenv overwrite; with 0 the value set by the test would stay
        // in place for later tests.
        if (wasSet_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    void set(const std::string& value) { setenv(name_.c_str(), value.c_str(), 1); }
    void unset() { unsetenv(name_.c_str()); }

private:
    std::string name_;
    std::string old_;
    int wasSet_ = 0;
};

// Changes the working folder for one scope.
class CwdGuard
{
public:
    explicit CwdGuard(const std::string& dir)
    {
        char buffer[PATH_MAX];
        // If the current folder cannot be read, old_ stays empty and the destructor leaves the
        // working folder alone.
        if (getcwd(buffer, sizeof buffer) != nullptr)
            old_ = buffer;
        // EXPECT and not ASSERT: the fatal form returns from the function, which a constructor
        // does not allow.
        EXPECT_EQ(0, chdir(dir.c_str()));
    }
    // The guards are locals of the test bodies, so this runs before TearDown and the process is
    // out of the test folder when that is deleted.
    ~CwdGuard()
    {
        if (!old_.empty())
        {
            EXPECT_EQ(0, chdir(old_.c_str()));
        }
    }

private:
    std::string old_;
};

// Callback for nftw. std::remove handles files and empty folders alike, so one call serves for
// both; a non-zero result ends the walk and leaves the remaining entries in place.
int removeEntry(const char* path, const struct stat*, int, FTW*)
{
    return std::remove(path);
}

class FileUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X, so this has to be a writable array and
        // not a pointer to a literal.
        char templ[] = "/tmp/fileutils-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        dir = templ;
    }
    // FTW_DEPTH visits the contents before their folder, which is needed because only an empty
    // folder can be removed. FTW_PHYS keeps the walk from following links, so a link is deleted
    // itself and its target outside the tree is left alone. 16 limits the folders held open at
    // once.
    void TearDown() override { nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // A failing ASSERT in here returns from this helper only: the test is marked as failed but its
    // body goes on.
    static void writeFile(const std::string& p, const std::string& content)
    {
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(nullptr, f) << p;
        ASSERT_EQ(content.size(), std::fwrite(content.data(), 1, content.size(), f));
        // Buffered bytes may reach the file only at the close, so a write error can first show up
        // here.
        ASSERT_EQ(0, std::fclose(f));
    }

    static std::string readFile(const std::string& p) { return readWholeTestFile(p); }

    // readdir promises no order, so the names are sorted to let tests compare whole lists. A
    // folder that cannot be opened gives an empty list.
    static std::vector<std::string> listDir(const std::string& d)
    {
        std::vector<std::string> names;
        if (DIR* handle = opendir(d.c_str()))
        {
            while (dirent* e = readdir(handle))
            {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.push_back(e->d_name);
            }
            closedir(handle);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
    // file's 0100640 becomes 0640. Links are followed, and -1 stands for a path that cannot be
    // examined.
    static int modeOf(const std::string& p)
    {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    }

    std::string dir;
};

// Runs body in a forked child and returns what it wrote to the pipe, with its exit code.
template <typename Body>
std::string runInChild(Body body, int& exitCode)
{
    int fds[2];
    EXPECT_EQ(0, pipe(fds));
    // The pipe has to exist before the fork so that both processes share it. What body changes
    // from here on, such as a resource limit, ends with the child.
    pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        std::string message;
        int code = body(message);
        ssize_t ignored = write(fds[1], message.data(), message.size());
        (void)ignored;
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent;
        // a plain exit could print the parent's pending test output a second time and run its
        // cleanup.
        _exit(code);
    }
    // read reports the end of data only once no write end is open. If the parent kept its own, the
    // loop below would wait forever after the child is gone.
    close(fds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading to the end. The other way round, a child with more text than the
    // pipe holds would block in write while the parent blocks here.
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status)) << "child ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // Exit statuses run from 0 to 255, so -1 for a child ended by a signal cannot be taken for one
    // of them.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

} // namespace

// ---- whole-file reading

TEST_F(FileUtilsTest, ReadsWholeFileIntoBlockOfExactSize)
{
    // The explicit length of 6 keeps the zero byte inside the content; built from the literal
    // alone, the string would end after "ab".
    const std::string content("ab\0cd\xff", 6);
    writeFile(path("data.bin"), content);
    // Starting values the call cannot produce by chance: 6 must have been stored by the read,
    // while the error text has to survive a success unchanged.
    int size = -1;
    KString error("untouched");
    void* block = getMemoryMappedFile(KString(path("data.bin").c_str()), size, &error);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(6, size);
    EXPECT_EQ(0, std::memcmp(block, content.data(), 6));
    EXPECT_STREQ("untouched", error.c_str());
    freeMemoryMappedFile(block);

    // An empty file is a success with a non-null block and size 0. Since a failure also sets size
    // to 0, callers have to test the pointer, and the block still has to be released.
    writeFile(path("empty"), "");
    size = -1;
    block = getMemoryMappedFile(KString(path("empty").c_str()), size, nullptr);
    EXPECT_NE(nullptr, block);
    EXPECT_EQ(0, size);
    freeMemoryMappedFile(block);
    freeMemoryMappedFile(nullptr);
}

TEST_F(FileUtilsTest, ReadFailuresGiveTheirMessages)
{
    // A sparse file of exactly 0x7FFFFFFF bytes is the first size refused.
    int fd = open(path("huge").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extending with ftruncate writes no data, so the huge file takes hardly any disk space. The
    // size is the largest 32-bit int, 2147483647; the allocation test below uses one byte less,
    // which gets past this check.
    ASSERT_EQ(0, ftruncate(fd, 0x7FFFFFFF));
    close(fd);
    // A named pipe without a writer would block a reader for good.
    ASSERT_EQ(0, mkfifo(path("pipe").c_str(), 0644));

    struct Case
    {
        std::string file;
        std::string message;
    } cases[] = {
        {path("missing"), "cannot open '" + path("missing") + "': No such file or directory"},
        {dir, "cannot open '" + dir + "': Is a directory"},
        {path("pipe"), "cannot open '" + path("pipe") + "': not a regular file"},
        {path("huge"), "cannot read '" + path("huge") + "': larger than 2 GB"},
    };
    for (const Case& c : cases)
    {
        // 77 shows that a failure stores 0 and does not merely leave size as it was.
        int size = 77;
        KString error;
        EXPECT_EQ(nullptr, getMemoryMappedFile(KString(c.file.c_str()), size, &error)) << c.file;
        EXPECT_EQ(0, size) << c.file;
        EXPECT_STREQ(c.message.c_str(), error.c_str());
        // The error argument may be null: the failure is the same, just without a text.
        EXPECT_EQ(nullptr, getMemoryMappedFile(KString(c.file.c_str()), size, nullptr));
    }
}

TEST_F(FileUtilsTest, BoundedReadsStopAtTheirLimit)
{
    const std::string content(700, 'q');
    writeFile(path("f"), content);
    // The limit is inclusive: a file of 700 bytes is accepted with maxSize 700 and refused with
    // 699. A limit of 0 still has to notice that there is data.
    struct Case
    {
        int maxSize;
        int tooLarge;
    } cases[] = {{700, 0}, {699, 1}, {0, 1}, {100000, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maxSize);
        int size = -1;
        int tooLarge = -1;
        KString error("untouched");
        void* block = readFileAtMost(KString(path("f").c_str()), c.maxSize, size, tooLarge, &error);
        // Going over the limit is an answer, not an error: the block is null, size is 0 and
        // tooLarge is 1, but the error text stays untouched. A caller that looks only at the text
        // would miss it.
        EXPECT_EQ(c.tooLarge, tooLarge);
        EXPECT_EQ(c.tooLarge ? 0 : 700, size);
        EXPECT_EQ(c.tooLarge != 0, block == nullptr);
        EXPECT_STREQ("untouched", error.c_str());
        freeMemoryMappedFile(block);

        // The same bytes through a pipe (no size known) and through a descriptor of the file
        // opened after its first 100 bytes.
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        // 700 bytes fit into the pipe's buffer, so this write returns with nobody reading yet.
        // Closing the write end afterwards is what lets the reader find the end.
        ASSERT_EQ((ssize_t)content.size(), write(fds[1], content.data(), content.size()));
        close(fds[1]);
        block = readDescriptorAtMost(fds[0], KString("-"), c.maxSize, size, tooLarge, &error);
        EXPECT_EQ(c.tooLarge, tooLarge);
        EXPECT_EQ(c.tooLarge ? 0 : 700, size);
        if (block != nullptr)
        {
            EXPECT_EQ(0, std::memcmp(block, content.data(), 700));
        }
        freeMemoryMappedFile(block);
        // A too large stream is read one byte past the limit and no further.
        char rest[1024];
        // With limit 699 the reader takes 700 bytes and leaves 700 - 699 - 1 = 0; with limit 0 it
        // takes one and leaves 699. A result of 0 rather than -1 also shows that the descriptor is
        // still open, so closing it is left to the caller.
        EXPECT_EQ(c.tooLarge ? 700 - c.maxSize - 1 : 0, (int)read(fds[0], rest, sizeof rest));
        close(fds[0]);

        const int fd = open(path("f").c_str(), O_RDONLY);
        ASSERT_EQ(100, lseek(fd, 100, SEEK_SET));
        block = readDescriptorAtMost(fd, KString("f"), c.maxSize, size, tooLarge, &error);
        // Reading starts at the descriptor's current offset, so 600 bytes count here. Limit 699,
        // too small for the whole file above, is enough this time; only limit 0 is exceeded.
        const int fits = c.maxSize >= 600;
        EXPECT_EQ(fits ? 0 : 1, tooLarge);
        EXPECT_EQ(fits ? 600 : 0, size);
        freeMemoryMappedFile(block);
        close(fd);
    }

    // A pipe larger than the first read step grows its block; a folder cannot be read.
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const std::string big(200000, 'b');
    // 200000 bytes exceed the usual 64 KB pipe buffer, so writing them here before reading would
    // block for good. A child writes while this process reads.
    const pid_t writer = fork();
    if (writer == 0)
    {
        close(fds[0]);
        ssize_t ignored = write(fds[1], big.data(), big.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    int size = 0;
    int tooLarge = 0;
    void* block = readDescriptorAtMost(fds[0], KString("-"), 1 << 20, size, tooLarge, nullptr);
    close(fds[0]);
    // Reaps the writer only after its data was read, for the same reason as in runInChild.
    waitpid(writer, nullptr, 0);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(200000, size);
    EXPECT_EQ(0, std::memcmp(block, big.data(), big.size()));
    freeMemoryMappedFile(block);

    // A folder can be opened read-only and it is the read that fails, hence "cannot read" here
    // where getMemoryMappedFile says "cannot open".
    const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    KString error;
    EXPECT_EQ(nullptr, readDescriptorAtMost(folder, KString("-"), 10, size, tooLarge, &error));
    EXPECT_STREQ("cannot read '-': Is a directory", error.c_str());
    close(folder);
}

TEST(FileUtilsSystemTest, ShortReadIsReported)
{
    // Attribute files of the kernel's sysfs claim 4096 bytes but deliver only a few.
    const char* file = "/sys/devices/system/cpu/online";
    // The case needs a file whose reported size is larger than its content. Where the attribute
    // file is missing getFileSize gives -1, and the test is skipped instead of failing.
    if (getFileSize(file) != 4096)
        GTEST_SKIP() << "no sysfs attribute file to read";
    int size = 5;
    KString error;
    EXPECT_EQ(nullptr, getMemoryMappedFile(KString(file), size, &error));
    EXPECT_EQ(0, size);
    EXPECT_STREQ((std::string("cannot read '") + file + "': the file ended early").c_str(), error.c_str());
}

TEST_F(FileUtilsTest, FailedAllocationIsReported)
{
#ifdef TORVEX_TEST_SANITIZED
    GTEST_SKIP() << "sanitizers reserve address space an address-space limit would break";
#else
    int fd = open(path("big").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 0x7FFFFFFE is 2147483646, one below the first refused size, so the call gets as far as
    // allocating. The same number appears in the expected message.
    ASSERT_EQ(0, ftruncate(fd, 0x7FFFFFFE));
    close(fd);
    std::string file = path("big");
    int code = -1;
    std::string message = runInChild(
        [&](std::string& out)
        {
            // 512L << 20 is 536870912 bytes of address space, far less than the file needs, so the
            // allocation has to fail. The hard limit is lowered too, which an ordinary process
            // cannot raise again; that is why this runs in a child.
            rlimit limit{512L << 20, 512L << 20};
            // Exit code 2 means the limit could not be set, 1 that the call did not fail as
            // expected, 0 that it did. The parent can thus tell a broken setup from a wrong
            // result.
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                return 2;
            int size = 1;
            KString error;
            void* block = getMemoryMappedFile(KString(file.c_str()), size, &error);
            out = error.c_str();
            return block == nullptr && size == 0 ? 0 : 1;
        },
        code);
    EXPECT_EQ(0, code);
    EXPECT_EQ("out of memory (trying to allocate 2147483646 bytes).", message);
#endif
}

// ---- file and folder tests and operations

TEST_F(FileUtilsTest, ExistenceTestsTellFilesFromFolders)
{
    writeFile(path("file"), "12345");
    ASSERT_EQ(0, mkdir(path("folder").c_str(), 0755));
    ASSERT_EQ(0, symlink(path("file").c_str(), path("link").c_str()));
    ASSERT_EQ(0, symlink(path("nowhere").c_str(), path("dangling").c_str()));

    // Links are followed: "link" answers like its target, with size 5, and "dangling" answers like
    // a missing path although an entry of that name exists. A folder exists but has no size, so it
    // gives -1.
    struct Case
    {
        std::string p;
        int file, folder, any;
        long long size;
    } cases[] = {
        {path("file"), 1, 0, 1, 5},     {path("folder"), 0, 1, 1, -1},   {path("link"), 1, 0, 1, 5},
        {path("missing"), 0, 0, 0, -1}, {path("dangling"), 0, 0, 0, -1}, {"", 0, 0, 0, -1},
    };
    for (const Case& c : cases)
    {
        // The KString functions and the lower-case ones taking a char pointer have to agree on
        // each row.
        KString k(c.p.c_str());
        EXPECT_EQ(c.file, FileExists(k)) << c.p;
        EXPECT_EQ(c.file, fileExists(c.p.c_str())) << c.p;
        EXPECT_EQ(c.folder, DirExists(k)) << c.p;
        EXPECT_EQ(c.folder, dirExists(c.p.c_str())) << c.p;
        EXPECT_EQ(c.any, DirOrFileExists(k)) << c.p;
        EXPECT_EQ(c.any, dirOrFileExists(c.p.c_str())) << c.p;
        EXPECT_EQ(c.size, getFileSize(k)) << c.p;
        EXPECT_EQ(c.size, getFileSize(c.p.c_str())) << c.p;
    }
    EXPECT_EQ(0, fileExists(nullptr));
    EXPECT_EQ(0, dirExists(nullptr));
    EXPECT_EQ(0, dirOrFileExists(nullptr));
    EXPECT_EQ(-1, getFileSize(static_cast<const char*>(nullptr)));

    // Root may write everything, so only the cases without a writable file can say 1.
    EXPECT_EQ(0, FileIsReadOnly(KString(path("file").c_str())));
    EXPECT_EQ(1, FileIsReadOnly(KString(path("missing").c_str())));
    EXPECT_EQ(1, fileIsReadOnly(nullptr));
}

TEST_F(FileUtilsTest, RenameDeleteAndTruncate)
{
    writeFile(path("a"), "abc");
    EXPECT_EQ(1, FileRename(KString(path("a").c_str()), KString(path("b").c_str())));
    EXPECT_EQ("abc", readFile(path("b")));
    EXPECT_EQ(0, fileExists(path("a").c_str()));
    // "a" was moved away by the first rename, so there is nothing left to rename and the result is
    // 0.
    EXPECT_EQ(0, fileRename(path("a").c_str(), path("c").c_str()));
    EXPECT_EQ(0, fileRename(nullptr, path("c").c_str()));

    ASSERT_EQ(0, mkdir(path("full").c_str(), 0755));
    writeFile(path("full/x"), "x");
    ASSERT_EQ(0, mkdir(path("empty").c_str(), 0755));
    // A folder is deleted only when empty; with a file inside it the call gives 0 and does not
    // remove the contents.
    EXPECT_EQ(0, FileDelete(KString(path("full").c_str())));
    EXPECT_EQ(1, FileDelete(KString(path("empty").c_str())));
    EXPECT_EQ(1, fileDelete(path("b").c_str()));
    EXPECT_EQ(0, fileDelete(path("b").c_str()));
    EXPECT_EQ(0, fileDelete(nullptr));

    // TruncateFile answers like a C error code: 0 is success.
    writeFile(path("t"), "contents");
    EXPECT_EQ(0, TruncateFile(KString(path("t").c_str())));
    EXPECT_EQ("", readFile(path("t")));
    // Truncating a missing file creates it, but a missing parent folder is not created:
    // "nofolder/t" below fails.
    EXPECT_EQ(0, truncateFile(path("new").c_str()));
    EXPECT_EQ(1, fileExists(path("new").c_str()));
    EXPECT_NE(0, truncateFile(path("full").c_str()));
    EXPECT_NE(0, truncateFile(path("nofolder/t").c_str()));
    EXPECT_NE(0, truncateFile(nullptr));
}

TEST(FileUtilsPathTest, FileSystemRootIsExactlySlash)
{
    // The comparison is on the text, not on what the path leads to: "//" gives 0 although Linux
    // resolves it to the root.
    EXPECT_EQ(1, isFileSystemRoot("/"));
    for (const char* p : {"", "//", "/a", "a", " /"})
        EXPECT_EQ(0, isFileSystemRoot(p)) << p;
    EXPECT_EQ(0, isFileSystemRoot(nullptr));
}

TEST_F(FileUtilsTest, ForceDirectoriesCreatesMissingChain)
{
    EXPECT_EQ(1, ForceDirectories(KString(path("a/b").c_str())));
    EXPECT_EQ(1, dirExists(path("a").c_str()));
    EXPECT_EQ(1, dirExists(path("a/b").c_str()));
    EXPECT_EQ(1, forceDirectories(path("a/b/c/d").c_str()));
    EXPECT_EQ(1, dirExists(path("a/b/c/d").c_str()));
    EXPECT_EQ(1, forceDirectories(path("a").c_str())); // exists already
    EXPECT_EQ(1, forceDirectories("/"));
    EXPECT_EQ(1, forceDirectories("/tmp"));

    // A missing folder with a trailing "/" is created, but the call reports 0.
    EXPECT_EQ(0, forceDirectories(path("t/").c_str()));
    EXPECT_EQ(1, dirExists(path("t").c_str()));

    // New folders get 0777 less the creation mask.
    mode_t oldMask = umask(027);
    EXPECT_EQ(1, forceDirectories(path("masked").c_str()));
    // The creation mask belongs to the process, so it is put back before the next check. The check
    // in between must not be an ASSERT, whose early return would leave the mask at 027. The
    // expected mode is 0777 & ~027 = 0750.
    umask(oldMask);
    EXPECT_EQ(0750, modeOf(path("masked")));
}

TEST_F(FileUtilsTest, ForceDirectoriesGivesUpWhereRulesSay)
{
    // The relative names in the table resolve against this folder, so a "rel" or "single" created
    // by mistake would be found here and deleted at teardown.
    CwdGuard cwd(dir);
    writeFile(path("file"), "x");
    // The process id makes it unlikely that the name is taken. The check that nothing was created
    // matters most when the tests run as root, where making a folder under "/" would succeed.
    std::string top = "/fileutils-newtop-" + std::to_string(getpid());
    struct Case
    {
        const char* p;
        const char* mustNotExist;
    } cases[] = {
        {"rel/sub", "rel"},         // relative and missing
        {"single", "single"},       // relative, no "/"
        {top.c_str(), top.c_str()}, // missing, directly under the root
        {"", nullptr},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(0, ForceDirectories(KString(c.p))) << c.p;
        if (c.mustNotExist != nullptr)
        {
            EXPECT_EQ(0, dirOrFileExists(c.mustNotExist)) << c.p;
        }
    }
    EXPECT_EQ(0, forceDirectories(nullptr));
    EXPECT_EQ(0, forceDirectories(path("file/sub").c_str())); // the parent is a file
    mkdir("existing", 0755);
    EXPECT_EQ(1, forceDirectories("existing"));       // relative but present
    EXPECT_EQ(1, forceDirectories("existing/child")); // its parent is found relative too
    EXPECT_EQ(1, dirExists(path("existing/child").c_str()));

    // Far beyond any path limit: refused without deep recursion.
    std::string deep = dir + std::string(200000, '/') + "x";
    EXPECT_EQ(0, forceDirectories(deep.c_str()));
}

TEST(FileUtilsPathTest, AbsoluteNames)
{
    // Blanks, tabs and double quotes in front are skipped; then a slash has to follow with at
    // least one more character behind it. "/" alone therefore gives 0, while " / " gives 1 because
    // a blank comes after the slash.
    struct
    {
        const char* name;
        int absolute;
    } cases[] = {{"/a", 1},  {" \"/a", 1}, {"\t\"\"/a b", 1}, {"/", 0},   {"", 0},
                 {"a/b", 0}, {" / ", 1},   {"\"/\"", 1},      {"x/a", 0}, {" \" ", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.absolute, IsAbsoluteFilename(KString(c.name))) << '[' << c.name << ']';

    // Exactly one slash ends up between base and name, whether or not the base ends with one. "/"
    // does not count as absolute, so it is joined to "/a" as "/a/" and not returned as it is, and
    // an empty base turns "x" into "/x".
    struct
    {
        const char *name, *base, *result;
    } joins[] = {
        {"x.syx", "/a", "/a/x.syx"},
        {"x.syx", "/a/", "/a/x.syx"},
        {"/b", "/a", "/b"},
        {"/", "/a", "/a/"},
        {"x", "", "/x"},
        {"sub/x", "rel", "rel/sub/x"},
    };
    for (const auto& j : joins)
        EXPECT_STREQ(j.result, MakeAbsoluteFilename(KString(j.name), KString(j.base)).c_str())
            << j.name << " + " << j.base;
}

TEST_F(FileUtilsTest, TempFilenameSkipsTakenFilesOnly)
{
    KString base(dir.c_str());
    // Numbering starts at 1 and goes up until no file has the name.
    EXPECT_STREQ(path("temp1.tmp").c_str(), GetTempFilename(base).c_str());
    writeFile(path("temp1.tmp"), "");
    ASSERT_EQ(0, mkdir(path("temp2.tmp").c_str(), 0755)); // a folder does not take the name
    EXPECT_STREQ(path("temp2.tmp").c_str(), GetTempFilename(base).c_str());
    EXPECT_EQ(0, fileExists(path("temp2.tmp").c_str())); // chosen, not created

    // An existing file gives folder, prefix (the whole name) and extension.
    writeFile(path("song.syx"), "");
    EXPECT_STREQ(path("song.syx1.syx").c_str(), GetTempFilename(KString(path("song.syx").c_str())).c_str());
    writeFile(path("notes"), "");
    EXPECT_STREQ(path("notes1.tmp").c_str(), GetTempFilename(KString(path("notes").c_str())).c_str());
    {
        CwdGuard cwd(dir);
        // A name without a folder part gets "./" in front, so the result still names a folder.
        EXPECT_STREQ("./notes1.tmp", GetTempFilename(KString("notes")).c_str());
    }

    KString inTmp = GetTempFilename(KString());
    EXPECT_TRUE(inTmp.startsWith(KString("/tmp/temp"))) << inTmp.c_str();
    EXPECT_TRUE(inTmp.endsWith(KString(".tmp"))) << inTmp.c_str();
    EXPECT_EQ(0, FileExists(inTmp));
    // /tmp is shared with other programs, so the exact name can be expected only while the first
    // number is free. The checks above hold whichever number was chosen.
    if (!fileExists("/tmp/temp1.tmp"))
    {
        EXPECT_STREQ("/tmp/temp1.tmp", inTmp.c_str());
    }
}

// ---- user folders

TEST(FileUtilsHomeTest, HomeComesFromEnvironmentThenUserDatabase)
{
    EnvGuard home("HOME");
    // This folder need not exist: the results are put together from the text of the variable.
    home.set("/Users/x");
    EXPECT_STREQ("/Users/x", getHomeDirectory().c_str());
    EXPECT_STREQ("/Users/x/Documents", getMyDocumentsDirectory().c_str());
    EXPECT_STREQ("/Users/x/.Torvex Halden", getOrvikSettingsBaseDir().c_str());

    passwd* entry = getpwuid(getuid());
    ASSERT_NE(nullptr, entry);
    // getpwuid returns storage that the next lookup may overwrite, so the folder is copied before
    // the functions under test make lookups of their own.
    std::string fromDatabase = entry->pw_dir;
    EXPECT_STREQ(fromDatabase.c_str(), SystemPlatform::userHomeFromDatabase().c_str());
    home.unset();
    EXPECT_STREQ(fromDatabase.c_str(), getHomeDirectory().c_str());
    // An empty HOME has to behave like an unset one; taken literally, it would put the settings
    // folder directly under "/".
    home.set("");
    EXPECT_STREQ(fromDatabase.c_str(), getHomeDirectory().c_str());
    EXPECT_STREQ((fromDatabase + "/.Torvex Halden").c_str(), getOrvikSettingsBaseDir().c_str());
}

// ---- opening documents

class FileUtilsExecuteTest : public FileUtilsTest
{
protected:
    // A fake opener first on PATH that records its argument count and arguments, one a line.
    void installOpener(int exitStatus)
    {
        ASSERT_EQ(0, mkdir(path("bin").c_str(), 0755));
        // The script records the argument count on the first line and then one argument a line. A
        // URL split at a blank would show up as a count above 1.
        std::string script = "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + path("args") + "'\nexit " +
                             std::to_string(exitStatus) + "\n";
        writeFile(path("bin/xdg-open"), script);
        // Without the execute permission the search along PATH would pass over the script and
        // could reach a real xdg-open in /usr/bin.
        ASSERT_EQ(0, chmod(path("bin/xdg-open").c_str(), 0755));
        pathVar.set(path("bin") + ":/usr/bin:/bin");
    }
    // A member and not a local of installOpener, because PATH has to stay changed while the test
    // body runs. It is restored when the fixture object is destroyed.
    EnvGuard pathVar{"PATH"};
};

TEST_F(FileUtilsExecuteTest, OpenerGetsTheFileUrlAsItsOneArgument)
{
    installOpener(0);
    // If a shell expanded the second name, its touch would create "pwned" in the working folder.
    // Making that the test folder is what gives the last check of this test its meaning.
    CwdGuard cwd(dir);
    struct
    {
        const char* file;
        const char* url;
    } cases[] = {
        {"/a b/c", "file:////a%20b/c"},
        {"/x/it's \"q\";$(touch pwned)", "file:////x/it%27s%20%22q%22;$(touch%20pwned)"},
        {"rel*.syx", "file:///rel*.syx"},
    };
    for (const auto& c : cases)
    {
        // Removes the record of the previous case; otherwise an opener that was not started could
        // pass on old output.
        unlink(path("args").c_str());
        EXPECT_EQ(1, ExecuteFile(c.file, "ignored", "/ignored")) << c.file;
        EXPECT_EQ(std::string("1\n") + c.url + "\n", readFile(path("args"))) << c.file;
    }
    EXPECT_EQ(0, dirOrFileExists(path("pwned").c_str())); // no shell saw the text
}

TEST_F(FileUtilsExecuteTest, FailuresOfTheOpenerGiveZero)
{
    installOpener(3);
    EXPECT_EQ(0, ExecuteFile("/a", nullptr, nullptr));
    // The record proves that the opener ran and got its argument, so the 0 above comes from its
    // exit status 3 and not from a failure to start it.
    EXPECT_EQ("1\nfile:////a\n", readFile(path("args")));

    unlink(path("args").c_str());
    EXPECT_EQ(0, ExecuteFile(nullptr, nullptr, nullptr));
    EXPECT_EQ(0, ExecuteFile("", nullptr, nullptr));
    // No record means that a null or empty name is turned down before the opener is started.
    EXPECT_EQ(0, fileExists(path("args").c_str()));

    // PATH now names only a folder that does not exist, so there is no opener to find, which has
    // to give 0 as well.
    pathVar.set(path("nothing-here"));
    EXPECT_EQ(0, ExecuteFile("/a"));
}

// ---- system version

TEST(FileUtilsVersionTest, ReleaseTextBecomesVersionWord)
{
    // The word holds the major version as two decimal digits in the high byte, then one hex digit
    // each for minor and patch: 5.15.0 becomes 05, F, 0 and so 0x05F0. A missing patch counts as
    // 0, but a missing major or minor makes the whole text invalid (-1).
    struct
    {
        const char* release;
        int word;
    } cases[] = {
        {"6.1.0-18-amd64", 0x0610},
        {"5.15.0-91-generic", 0x05F0},
        {"3.2", 0x0320},
        {"6.1.", 0x0610},
        {"6.1.x", 0x0610},
        {"10.4.11", 0x104B},
        {"6.18.44-fc", 0x06FF},         // minor and patch clamped to a nibble
        {"123.1.1", 0x9911},            // major clamped to two BCD digits
        {"99999999999999.1.2", 0x9912}, // no overflow on long digit runs
        {"", -1},
        {"abc", -1},
        {"6", -1},
        {"6.", -1},
        {".1.2", -1},
        {"-6.1", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.word, SystemPlatform::versionWordFromRelease(c.release)) << c.release;
    EXPECT_EQ(-1, SystemPlatform::versionWordFromRelease(nullptr));
}

TEST(FileUtilsVersionTest, VersionWordPiecesAndComparisons)
{
    // 0x1075 splits into 10, 7 and 5. The major version decides first: 11.0 is at least 10.4
    // although its minor 0 is below 4. The error word -1 has all its bits set, yet must give zeros
    // and satisfy no minimum.
    struct
    {
        int word;
        int major, minor, patch;
        int atLeast10_4, atLeast10_7;
    } cases[] = {
        {0x1040, 10, 4, 0, 1, 0}, {0x1039, 10, 3, 9, 0, 0},  {0x1075, 10, 7, 5, 1, 1},
        {0x1100, 11, 0, 0, 1, 1}, {0x2000, 20, 0, 0, 1, 1},  {0x9900, 99, 0, 0, 1, 1},
        {0x0610, 6, 1, 0, 0, 0},  {0x06FF, 6, 15, 15, 0, 0}, {-1, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.major, versionWordMajor(c.word)) << std::hex << c.word;
        EXPECT_EQ(c.minor, versionWordMinor(c.word)) << std::hex << c.word;
        EXPECT_EQ(c.patch, versionWordPatch(c.word)) << std::hex << c.word;
        EXPECT_EQ(c.atLeast10_4, versionWordAtLeast(c.word, 10, 4)) << std::hex << c.word;
        EXPECT_EQ(c.atLeast10_7, versionWordAtLeast(c.word, 10, 7)) << std::hex << c.word;
    }
}

TEST(FileUtilsVersionTest, RunningSystemVersion)
{
    utsname names;
    ASSERT_EQ(0, uname(&names));
    // The expected values come from the kernel's own release text through the conversion tested
    // above, so the test does not depend on the machine it runs on.
    int word = SystemPlatform::versionWordFromRelease(names.release);
    ASSERT_NE(-1, word) << names.release;
    EXPECT_EQ(1, needPlatform());
    EXPECT_EQ(word, getSystemVersionWord());
    // atoi stops at the first dot, so "6.1.0" gives 6. This agrees with the stored major version
    // as long as that is not clamped, that is up to 99.
    EXPECT_EQ(std::atoi(names.release), getOSVersionMajor());
    EXPECT_EQ(versionWordMinor(word), getOSVersionMinor());
    EXPECT_EQ(versionWordPatch(word), getOSVersionMinorMinor());
    // Put together from the clamped pieces, not from the release text: on 6.18.44 the expected
    // string is "6.15.15".
    std::string expected = std::to_string(getOSVersionMajor()) + "." + std::to_string(getOSVersionMinor()) +
                           "." + std::to_string(getOSVersionMinorMinor());
    EXPECT_STREQ(expected.c_str(), getOSVersionString().c_str());
    // These are all "at least" tests, so a system that satisfies a later one satisfies the earlier
    // ones too.
    EXPECT_EQ(versionWordAtLeast(word, 10, 4), isTiger());
    EXPECT_EQ(versionWordAtLeast(word, 10, 5), isLeopard());
    EXPECT_EQ(versionWordAtLeast(word, 10, 6), isSnowleopard());
    EXPECT_EQ(versionWordAtLeast(word, 10, 7), isLion());
    EXPECT_STREQ("", getEditionName().c_str());
}

// ---- number parsing

TEST(FileUtilsNumberTest, ParseNumberAtPosition)
{
    // A sign may stand before the "$" or "0x" marker or behind it, but not in both places: "0x-10"
    // is -16, "-$-1" fails. A "0x" without digits falls back to its plain decimal "0", so one byte
    // is taken. "0X1F" ends the same way because the capital X is no marker.
    struct
    {
        const char* text;
        // Positions count from 1: in "abc 42" the digit 4 is byte 5, and two bytes are taken from
        // there.
        int pos;
        int taken;
        // Digits accumulate modulo 2^32: 4294967297 is 2^32 + 1 and gives 1, and "$FFFFFFFF" gives
        // -1. With taken 0 the caller's value must stay as it was, which the 777 checks.
        int value; // 777: left unchanged
    } cases[] = {
        {"-$1F", 1, 4, -31},      {"0x", 1, 1, 0},
        {"12ab", 1, 2, 12},       {"+0x1f", 1, 5, 31},
        {"0x-10", 1, 5, -16},     {"$+A", 1, 3, 10},
        {"-$-1", 1, 0, 777}, // a second sign
        {"-0x", 1, 0, 777},  // only an unsigned "0x" counts as 0
        {"$", 1, 0, 777},         {"-", 1, 0, 777},
        {"0X1F", 1, 1, 0}, // the marker is lower-case only
        {"-5", 1, 2, -5},         {"abc 42", 5, 2, 42},
        {"17", 0, 2, 17}, // positions below 1 start at the first byte
        {"17", -5, 2, 17},        {"17", INT_MIN, 2, 17},
        {"17", 3, 0, 777}, // behind the text
        {"17", INT_MAX, 0, 777},  {"", 1, 0, 777},
        {"$FFFFFFFF", 1, 9, -1},  {"-$80000000", 1, 10, INT_MIN}, // already negative: not negated
        {"$100000001", 1, 10, 1},                                 // wraps at 32 bits
        {"4294967297", 1, 10, 1}, {"$1g", 1, 2, 1},
    };
    for (const auto& c : cases)
    {
        int value = 777;
        EXPECT_EQ(c.taken, parseNumber(KString(c.text), c.pos, value)) << c.text << " @" << c.pos;
        EXPECT_EQ(c.value, value) << c.text << " @" << c.pos;
    }
}

TEST(FileUtilsNumberTest, ParseWholeTextAndDigitRuns)
{
    int value = 777;
    // The answer is 1 only when the number uses up the whole text. A 0 does not mean that value is
    // unchanged: "12ab" stores 12 first and then fails on the rest, while "" and " 1" store
    // nothing.
    EXPECT_EQ(0, parseNumber(KString("12ab"), value));
    EXPECT_EQ(12, value);
    EXPECT_EQ(1, parseNumber(KString("-$1F"), value));
    EXPECT_EQ(-31, value);
    value = 777;
    EXPECT_EQ(0, parseNumber(KString(""), value));
    EXPECT_EQ(0, parseNumber(KString(" 1"), value));
    EXPECT_EQ(777, value);

    // Positions count from 0 here, unlike in parseNumber. From index 1 of "x1Fg" the hex run is
    // "1F", 31 with two digits, and the decimal run is "1". No sign is accepted, and a count of 0
    // is what tells "no digits" from a real zero. Read as hex, the ten digits 4294967297 keep only
    // their low 32 bits, 0x94967297.
    struct
    {
        const char* text;
        int pos;
        int hexValue, hexCount, intValue, intCount;
    } runs[] = {
        {"x1Fg", 1, 31, 2, 1, 1},     {"ab123c", 2, 0x123C, 4, 123, 3},
        {"ffffffff", 0, -1, 8, 0, 0}, {"1F", 2, 0, 0, 0, 0},
        {"1F", -1, 0, 0, 0, 0},       {"-5", 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0},          {"4294967297", 0, static_cast<int>(0x94967297u), 10, 1, 10},
    };
    for (const auto& r : runs)
    {
        int count = -1;
        EXPECT_EQ(r.hexValue, parseHex(KString(r.text), r.pos, count)) << r.text << " @" << r.pos;
        EXPECT_EQ(r.hexCount, count) << r.text << " @" << r.pos;
        count = -1;
        EXPECT_EQ(r.intValue, parseInt(KString(r.text), r.pos, count)) << r.text << " @" << r.pos;
        EXPECT_EQ(r.intCount, count) << r.text << " @" << r.pos;
    }

    // Leading blanks are skipped and text behind the number is ignored. A text without a number
    // gives 0.0, which the caller cannot tell from a real zero.
    EXPECT_DOUBLE_EQ(2.5, parseDouble(KString("2.5x")));
    EXPECT_DOUBLE_EQ(-1e3, parseDouble(KString(" -1e3")));
    EXPECT_DOUBLE_EQ(0.0, parseDouble(KString("x")));
}

// ---- the safe write

TEST_F(FileUtilsTest, WriteWholeFileCreatesAndReplaces)
{
    std::string target = path("settings.kvps");
    KString k(target.c_str());
    // 21 bytes: 10 for the first line, 4 for "A=1" with its line feed, 1 for the zero byte and 6
    // for "binary". The length has to be given, or the content would end at the zero.
    const std::string first("[Current]\nA=1\n\0binary", 21);

    // A new file should get 0666 less this mask: 0666 & ~027 = 0640. The mask is put back right
    // after the write because the whole process shares it.
    mode_t oldMask = umask(027);
    KString error("untouched");
    EXPECT_EQ(1, WriteWholeFile(k, first.data(), static_cast<int>(first.size()), &error));
    umask(oldMask);
    EXPECT_EQ(first, readFile(target));
    EXPECT_EQ(0640, modeOf(target)); // not mkstemp's 0600
    EXPECT_STREQ("untouched", error.c_str());

    // 0604 is neither mkstemp's 0600 nor what a new file would get under the mask 022 or 027, so
    // finding it afterwards shows that the bits were carried over from the replaced file.
    ASSERT_EQ(0, chmod(target.c_str(), 0604));
    EXPECT_EQ(1, WriteWholeFile(k, "new", 3));
    EXPECT_EQ("new", readFile(target));
    EXPECT_EQ(0604, modeOf(target)); // the replaced file's bits

    // Null data is accepted with size 0 and empties the file; the refusal test below shows that
    // null with a positive size is not.
    EXPECT_EQ(1, WriteWholeFile(k, nullptr, 0));
    EXPECT_EQ("", readFile(target));
    // The target is alone in the folder, so none of the three writes left its temporary file
    // behind.
    EXPECT_EQ(std::vector<std::string>{"settings.kvps"}, listDir(dir));
}

TEST_F(FileUtilsTest, WriteWholeFileReplacesWhatALinkPointsTo)
{
    ASSERT_EQ(0, mkdir(path("real").c_str(), 0755));
    writeFile(path("real/file"), "old");
    // The relative target is looked up from the folder that holds the link, not from the working
    // folder, which this test leaves alone. "chain" leads to "relative" by an absolute path, so
    // both kinds of link are followed in one write.
    ASSERT_EQ(0, symlink("real/file", path("relative").c_str()));
    ASSERT_EQ(0, symlink(path("relative").c_str(), path("chain").c_str()));
    ASSERT_EQ(0, symlink("real/created", path("dangling").c_str()));

    EXPECT_EQ(1, WriteWholeFile(KString(path("chain").c_str()), "new", 3));
    EXPECT_EQ("new", readFile(path("real/file")));
    EXPECT_EQ("new", readFile(path("chain")));
    struct stat st;
    // lstat looks at the link itself. Had the new file been renamed over the link, a regular file
    // would be found here while the content checks above could still pass for "chain".
    ASSERT_EQ(0, lstat(path("chain").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(0, lstat(path("relative").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A dangling link is no obstacle: the file is created where the link points, and the folder
    // listing below shows no temporary file beside it.
    EXPECT_EQ(1, WriteWholeFile(KString(path("dangling").c_str()), "made", 4));
    EXPECT_EQ("made", readFile(path("real/created")));
    EXPECT_EQ((std::vector<std::string>{"created", "file"}), listDir(path("real")));

    ASSERT_EQ(0, symlink("loop-b", path("loop-a").c_str()));
    ASSERT_EQ(0, symlink("loop-a", path("loop-b").c_str()));
    KString error;
    // The two links point at each other, so following them has to end with ELOOP and not go on for
    // good. The message names the path as the caller gave it.
    EXPECT_EQ(0, WriteWholeFile(KString(path("loop-a").c_str()), "x", 1, &error));
    EXPECT_STREQ(("cannot write '" + path("loop-a") + "': " + std::strerror(ELOOP)).c_str(),
                 error.c_str());
}

TEST_F(FileUtilsTest, WriteWholeFileRefusesWhatItCannotReplace)
{
    ASSERT_EQ(0, mkdir(path("folder").c_str(), 0755));
    writeFile(path("folder/inside"), "keep");
    // Opening a named pipe for writing waits for a reader. If the kind of file were not checked
    // first, this test would hang rather than fail.
    ASSERT_EQ(0, mkfifo(path("pipe").c_str(), 0644));
    ASSERT_EQ(0, symlink(path("pipe").c_str(), path("to-pipe").c_str()));
    writeFile(path("plain"), "plain");

    // A missing parent folder is named in the message, while a parent that is a plain file gives
    // the system's ENOTDIR text. The trailing slash on a folder must not change the answer, and
    // "to-pipe" shows that the check applies to what a link leads to.
    struct
    {
        std::string target;
        std::string reason;
    } cases[] = {
        {path("folder"), std::strerror(EISDIR)},
        {path("folder") + "/", std::strerror(EISDIR)},
        {path("pipe"), "not a regular file"},
        {path("to-pipe"), "not a regular file"},
        {path("missing/file"), "the folder '" + path("missing") + "' does not exist"},
        {path("plain/file"), std::strerror(ENOTDIR)},
        {"", std::strerror(EINVAL)},
    };
    for (const auto& c : cases)
    {
        KString error;
        EXPECT_EQ(0, WriteWholeFile(KString(c.target.c_str()), "data", 4, &error)) << c.target;
        EXPECT_STREQ(("cannot write '" + c.target + "': " + c.reason).c_str(), error.c_str());
        EXPECT_EQ(0, WriteWholeFile(KString(c.target.c_str()), "data", 4)) << c.target;
    }
    // A negative size, and null data with a positive size, are refused before the existing file is
    // touched; its content is checked at the end.
    EXPECT_EQ(0, WriteWholeFile(KString(path("plain").c_str()), "data", -1));
    EXPECT_EQ(0, WriteWholeFile(KString(path("plain").c_str()), nullptr, 4));

    // The exact listings prove that the refused writes left no temporary files, neither beside the
    // targets nor inside the folder given as a target.
    EXPECT_EQ((std::vector<std::string>{"folder", "pipe", "plain", "to-pipe"}), listDir(dir));
    EXPECT_EQ(std::vector<std::string>{"inside"}, listDir(path("folder")));
    EXPECT_EQ("keep", readFile(path("folder/inside")));
    EXPECT_EQ("plain", readFile(path("plain")));
    struct stat st;
    ASSERT_EQ(0, lstat(path("pipe").c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FileUtilsTest, WriteWholeFileKeepsOldFileWhenDiskFillsUp)
{
    std::string target = path("dump.syx");
    const std::string old = "old contents";
    writeFile(target, old);
    // 65536 bytes against a limit of 4096, so the write starts well and fails partway through.
    const std::string data(64 * 1024, 'N');

    int code = -1;
    std::string message = runInChild(
        [&](std::string& out)
        {
            // The file size limit makes writes fail part-way like a full disk (EFBIG).
            signal(SIGXFSZ, SIG_IGN);
            // With SIGXFSZ ignored, writing past 4096 bytes returns an error instead of killing
            // the process, so WriteWholeFile gets to handle the failure. Ignoring the signal and
            // lowering the limit would both spoil later tests, hence the child.
            rlimit limit{4096, 4096};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 2;
            KString error;
            int result =
                WriteWholeFile(KString(target.c_str()), data.data(), static_cast<int>(data.size()), &error);
            out = error.c_str();
            return result == 0 ? 0 : 1;
        },
        code);
    EXPECT_EQ(0, code);
    EXPECT_EQ("cannot write '" + target + "': " + std::strerror(EFBIG), message);
    // The old content survives because the new bytes go to a separate temporary file first. The
    // listing shows that a writer which is still alive after the failure deletes that file itself.
    EXPECT_EQ(old, readFile(target));
    EXPECT_EQ(std::vector<std::string>{"dump.syx"}, listDir(dir));
}

// ---- temporary files left by killed writers

namespace
{

// Sets the modification time of p (not following a link) to an hour ago, as if that much time
// had passed since its writer last touched it.
void makeOld(const std::string& p)
{
    // utimensat takes the access time first and the modification time second; both are set to 3600
    // seconds ago.
    const timespec hourAgo{time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    ASSERT_EQ(0, utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW)) << p;
}

// The temporary files of WriteWholeFile in d (names ".<name>.XXXXXX").
std::vector<std::string> tempFilesOf(const std::vector<std::string>& names, const std::string& fileName)
{
    std::vector<std::string> temps;
    // The temporary name keeps at most 100 bytes of the file name; "dump.syx" is shorter and gives
    // the prefix ".dump.syx.".
    const std::string prefix = "." + fileName.substr(0, 100) + ".";
    for (const std::string& n : names)
    {
        // The length is compared as well as the prefix: for "dump.syx" a match has 10 + 6 = 16
        // characters, so a name with a longer or shorter ending is not counted.
        if (n.size() == prefix.size() + 6 && n.compare(0, prefix.size(), prefix) == 0)
            temps.push_back(n);
    }
    return temps;
}

// A signal handler receives no data of the caller's, so the child leaves its pipe end here before
// the signal can arrive.
int writerSignalFd = -1;

// A writer stopped in the middle of its write: it reports and waits to be killed.
void stopWriterMidWrite(int)
{
    char c = 'w';
    ssize_t ignored = write(writerSignalFd, &c, 1);
    (void)ignored;
    // pause returns after any handled signal, so it has to be repeated. If the handler returned,
    // the interrupted write would fail with EFBIG and the writer would clean up its temporary
    // file, the very thing these tests need to keep.
    for (;;)
        pause();
}

// Starts a child that writes size bytes to target with WriteWholeFile and is stopped by the file
// size limit after the first 4096. How it stops: killed by SIGXFSZ on the spot (killedOnTheSpot),
// or alive and waiting in its signal handler until the caller kills it. Returns the child's pid
// once it is stopped mid-write.
pid_t startWriterStoppedMidWrite(const std::string& target, int size, bool killedOnTheSpot)
{
    int fds[2];
    EXPECT_EQ(0, pipe(fds));
    pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        writerSignalFd = fds[1];
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        // Set explicitly in both cases, because an ignored SIGXFSZ inherited from the parent would
        // turn the stop into an ordinary write error.
        action.sa_handler = killedOnTheSpot ? SIG_DFL : stopWriterMidWrite;
        sigaction(SIGXFSZ, &action, nullptr);
        rlimit limit{4096, 4096};
        // The default action of SIGXFSZ may also write a core file; a limit of 0 prevents that.
        rlimit noCore{0, 0};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0)
            _exit(2);
        const std::string data(static_cast<size_t>(size), 'N');
        WriteWholeFile(KString(target.c_str()), data.data(), size);
        _exit(3); // not reached: the write stops the writer
    }
    // With the parent's write end closed, a child that dies without reporting makes the read below
    // return 0 and fail the check, instead of blocking the test.
    close(fds[1]);
    char c = 0;
    if (killedOnTheSpot)
    {
        int status = 0;
        // This child is reaped here, so the returned pid no longer belongs to a process and must
        // not be passed to killAndReap.
        EXPECT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    }
    else
    {
        // Blocks until the handler sends its byte, so on return the temporary file exists and the
        // writer is held mid-write. The caller has to end this child with killAndReap.
        EXPECT_EQ(1, read(fds[0], &c, 1)) << "the writer did not stop mid-write";
    }
    close(fds[0]);
    return pid;
}

void killAndReap(pid_t pid)
{
    // SIGKILL cannot be caught, so it works on a child waiting inside its handler. After waitpid
    // the child's descriptors are closed and the locks it held through them are gone, which the
    // caller relies on.
    kill(pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
}

} // namespace

TEST_F(FileUtilsTest, AKilledWritersTemporaryFileGoesAtTheNextSaveOnceOld)
{
    // Names of both lengths: a long one is cut to 100 bytes in the temporary name.
    for (const std::string& name : {std::string("dump.syx"), std::string(120, 'n') + ".syx"})
    {
        SCOPED_TRACE(name);
        const std::string target = path(name);
        writeFile(target, "old");
        // 8192 bytes are twice the file size limit, so the writer dies with half of its data
        // written and no chance to clean up.
        startWriterStoppedMidWrite(target, 8192, true);
        // The long name has 124 characters, but its temporary file has 1 + 100 + 1 + 6 = 108.
        // Finding exactly one match shows that the cut name is the one in use.
        std::vector<std::string> left = tempFilesOf(listDir(dir), name);
        ASSERT_EQ(1u, left.size()) << "the killed writer leaves its temporary file";
        EXPECT_EQ("old", readFile(target));

        // Just killed: as young as a live writer's file before its lock, so it stays.
        EXPECT_EQ(0, RemoveLeftoverTempFiles(KString(target.c_str())));
        // The save itself succeeds; a leftover that is too young to judge does not stop it and is
        // simply passed over.
        EXPECT_EQ(1, WriteWholeFile(KString(target.c_str()), "new", 3));
        EXPECT_EQ(left, tempFilesOf(listDir(dir), name));

        // Age is the only thing that changes here, so the deletion by the next save can be put
        // down to it.
        makeOld(path(left[0]));
        EXPECT_EQ(1, WriteWholeFile(KString(target.c_str()), "newer", 5));
        EXPECT_EQ("newer", readFile(target));
        EXPECT_EQ(std::vector<std::string>{name}, listDir(dir));
        // The listing check above expects one name in the folder, so the target has to go before
        // the round with the other name.
        ASSERT_EQ(0, unlink(target.c_str()));
    }
}

TEST_F(FileUtilsTest, ALiveWritersTemporaryFileIsKeptUntilItsWriterDies)
{
    const std::string target = path("Torvex MIDI 5.kvps");
    writeFile(target, "[Current]\nFile=old\n");
    pid_t writer = startWriterStoppedMidWrite(target, 8192, false);
    std::vector<std::string> temps = tempFilesOf(listDir(dir), "Torvex MIDI 5.kvps");
    ASSERT_EQ(1u, temps.size());
    // By age alone the file could now be deleted, so its survival below must come from its writer
    // being alive. The lock test further down isolates that condition.
    makeOld(path(temps[0])); // a writer stalled for long

    // Another writer of the same file (another process in real life) and the start-up clean.
    EXPECT_EQ(1, WriteWholeFile(KString(target.c_str()), "[Current]\nFile=new\n", 19));
    EXPECT_EQ(0, RemoveLeftoverTempFiles(KString(target.c_str())));
    EXPECT_EQ(temps, tempFilesOf(listDir(dir), "Torvex MIDI 5.kvps"));

    // The death of the writer releases its hold on the file, which is old already, so the next
    // clean-up removes it. The target keeps what the second writer saved.
    killAndReap(writer);
    EXPECT_EQ(1, RemoveLeftoverTempFiles(KString(target.c_str())));
    EXPECT_EQ(std::vector<std::string>{"Torvex MIDI 5.kvps"}, listDir(dir));
    EXPECT_EQ("[Current]\nFile=new\n", readFile(target));
}

TEST_F(FileUtilsTest, OnlyExactTemporaryNamesOfTheTargetAreRemoved)
{
    const std::string target = path("dump.syx");
    writeFile(target, "old");
    writeFile(path("elsewhere.bin"), "kept");
    ASSERT_EQ(0, mkdir(path("real").c_str(), 0755));
    writeFile(path("real/linked.syx"), "old");
    ASSERT_EQ(0, symlink("real/linked.syx", path("link.syx").c_str()));

    // These three have the target's prefix and exactly six letters or digits, in either case or
    // digits alone. Each name in the next list breaks that pattern in one way or belongs to
    // another file.
    const std::vector<std::string> removed = {".dump.syx.Ab12Cd", ".dump.syx.zzzzzz", ".dump.syx.000000"};
    std::vector<std::string> kept = {
        ".dump.syx.ABCDEFG", // 7 characters
        ".dump.syx.ABCDE",   // 5
        ".dump.syx.AB-DEF",  // not a letter or digit
        ".dump.syx.",        // none
        ".dump.syx",         // no suffix at all
        "dump.syx.ABCDEF",   // not hidden
        ".dump.sy.ABCDEF",   // other targets'
        ".dump.syx2.ABCDEF", ".elsewhere.bin.ABCDEF",
        ".link.syx.ABCDEF", // beside the link, which is not where its file's writer writes
        "notes.txt",
    };
    for (const auto& n : removed)
        writeFile(path(n), "partial");
    for (const auto& n : kept)
        writeFile(path(n), "kept");
    // Right name, wrong kind: a folder (with something inside), a link, a named pipe.
    ASSERT_EQ(0, mkdir(path(".dump.syx.Folder").c_str(), 0755));
    writeFile(path(".dump.syx.Folder/inside"), "kept");
    ASSERT_EQ(0, symlink("elsewhere.bin", path(".dump.syx.Linked").c_str()));
    ASSERT_EQ(0, mkfifo(path(".dump.syx.NPipe0").c_str(), 0600));
    kept.insert(kept.end(), {".dump.syx.Folder", ".dump.syx.Linked", ".dump.syx.NPipe0"});
    // Right name but held locked (a live writer, here through a descriptor of this process).
    writeFile(path(".dump.syx.Locked"), "partial");
    // An flock lock belongs to the open file, not to the process. When the clean-up opens the same
    // file again it gets a lock of its own to ask for, which conflicts with this one even inside a
    // single process.
    int lockedFd = open(path(".dump.syx.Locked").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lockedFd, 0);
    ASSERT_EQ(0, flock(lockedFd, LOCK_EX));
    kept.push_back(".dump.syx.Locked");
    // Right name but another user's (only root can make one).
    if (geteuid() == 0)
    {
        // Giving a file to another user takes root's rights, so under an ordinary account this
        // case is left out of the expected list too.
        writeFile(path(".dump.syx.Others"), "partial");
        ASSERT_EQ(0, chown(path(".dump.syx.Others").c_str(), 12345, 12345));
        kept.push_back(".dump.syx.Others");
    }
    // The temporary file of the link's target lies beside that target.
    writeFile(path("real/.linked.syx.Ab12Cd"), "partial");
    makeOld(path("real/.linked.syx.Ab12Cd"));
    // With everything in the folder aged, being young cannot be the reason a file is kept: name,
    // kind, lock or owner has to be. It also makes the names in "removed" ready for deletion.
    for (const auto& n : listDir(dir))
        makeOld(path(n));

    EXPECT_EQ(1, WriteWholeFile(KString(target.c_str()), "new", 3));
    // Writing through the link cleans up beside the real file: real/.linked.syx.Ab12Cd goes, while
    // .link.syx.ABCDEF beside the link stays.
    EXPECT_EQ(1, WriteWholeFile(KString(path("link.syx").c_str()), "new", 3));

    // Comparing the whole listing checks both directions at once: nothing from "removed" is left,
    // and nothing in "kept" was lost. The four names added are the test's own files, link and
    // folder.
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {"dump.syx", "elsewhere.bin", "link.syx", "real"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, listDir(dir));
    EXPECT_EQ(std::vector<std::string>{"linked.syx"}, listDir(path("real")));
    EXPECT_EQ("kept", readFile(path(".dump.syx.Folder/inside")));
    EXPECT_EQ("kept", readFile(path("elsewhere.bin")));

    // Unlocked, the live writer's file is a leftover like the others.
    close(lockedFd);
    // Closing the descriptor dropped the lock, and the file was aged before, so it is removed now.
    // The result 1 also shows that the other kept entries are still passed over.
    EXPECT_EQ(1, RemoveLeftoverTempFiles(KString(target.c_str())));
    // A folder that does not exist and an empty name are not failures: there is nothing to clean,
    // so the result is 0.
    EXPECT_EQ(0, RemoveLeftoverTempFiles(KString(path("missing/dump.syx").c_str())));
    EXPECT_EQ(0, RemoveLeftoverTempFiles(KString()));
}
