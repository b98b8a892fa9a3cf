// The per-user single-instance channel: who becomes the first instance, what a second start hands
// over, and what the listener refuses.
#include "SingleInstance.h"
#include "ShellTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using Role = SingleInstance::Role;
using Message = SingleInstance::Message;

Message messageOf(const juce::String& workingFolder, const juce::StringArray& arguments)
{
    Message m;
    m.workingFolder = workingFolder;
    m.arguments = arguments;
    return m;
}

// Test processes running side by side share this id; they do not meet because the fixture gives
// each test its own folder.
const juce::String appId = "torvex-midi5-test";

// The permission bits of f, or -1 when it does not exist. lstat looks at a link itself instead of
// following it.
int modeOf(const juce::File& f)
{
    struct stat st = {};
    return ::lstat(f.getFullPathName().toRawUTF8(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The zeroed struct and the byte held back keep the path terminated. sun_path is short, so socket
// paths in these tests must be short too.
sockaddr_un addressOf(const juce::File& socketFile)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const juce::String path = socketFile.getFullPathName();
    std::strncpy(address.sun_path, path.toRawUTF8(), sizeof(address.sun_path) - 1);
    return address;
}

// A client speaking the wire format by hand: sends bytes, then returns the answer byte, or -1
// when the listener closed without one.
int rawExchange(const juce::File& socketFile, const std::string& bytes)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(socketFile);
    if (s < 0 || ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        ADD_FAILURE() << "cannot connect: " << std::strerror(errno);
        if (s >= 0)
            ::close(s);
        // A value no table expects, so a failed connection cannot pass for a listener that closed
        // without an answer.
        return -2;
    }
    // MSG_NOSIGNAL turns writing to a closed connection into an error instead of a signal that
    // would end the test program. The shutdown then marks the end of the input: a listener waiting
    // for the rest of a short message sees that nothing follows, while the answer can still come
    // back.
    if (!bytes.empty())
        ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(s, SHUT_WR);
    unsigned char answer = 0;
    const ssize_t n = ::recv(s, &answer, 1, 0);
    ::close(s);
    // The answer byte is unsigned, so a received 0xff gives 255 and stays distinct from -1.
    return n == 1 ? answer : -1;
}

// The four bytes that open a message, lowest first: 11 becomes 0b 00 00 00, and 0x01020304 becomes
// 04 03 02 01.
std::string lengthPrefix(std::uint32_t n)
{
    return {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff), static_cast<char>((n >> 16) & 0xff),
            static_cast<char>((n >> 24) & 0xff)};
}

// Gives each test a channel folder that does not exist yet. claimFirst starts the listening
// instance, claimSecond plays a later start in the same process, and what is handed over lands in
// received once the test pumps the message loop. The callback refers to the fixture, so the tests
// hold the first instance in a local that ends before it.
class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base = makeTemporaryFolder("single-instance");
        ASSERT_TRUE(base.isDirectory());
        // Open like any folder above a runtime folder: only the channel's own folder keeps other
        // users out (AnotherUserIsNeverServed reaches it through this one).
        ASSERT_EQ(::chmod(base.getFullPathName().toRawUTF8(), 0755), 0);
        folder = base.getChildFile("channel"); // made by claim
    }
    void TearDown() override { base.deleteRecursively(); }

    std::unique_ptr<SingleInstance> claimFirst()
    {
        // Starts as Failed, so the expectation below holds only if claim itself set First.
        Role role = Role::Failed;
        auto first = SingleInstance::claim(appId, messageOf("/", {"first start"}), [this](const Message& m) {
            received.push_back(m);
            // Once a delivery comes on another thread this stays false, so one check at the end of
            // a test covers them all.
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        }, role, folder);
        EXPECT_EQ(role, Role::First);
        EXPECT_NE(first, nullptr);
        return first;
    }

    // A second start; its own callback must never run.
    Role claimSecond(const Message& message, const juce::String& id = appId)
    {
        Role role = Role::First;
        auto second = SingleInstance::claim(id, message, [](const Message& m) {
            ADD_FAILURE() << "the second start received " << m.arguments.joinIntoString("|");
        }, role, folder);
        // Only a start that became the first gets an object; one that handed over or failed gets
        // null.
        EXPECT_EQ(second == nullptr, role != Role::First);
        return role;
    }

    // A second start with one file in /w.
    Role claimSecond(const juce::String& file) { return claimSecond(messageOf("/w", {file})); }

    // True when a delivered message has an argument equal to file as a whole; a part of an
    // argument does not count.
    bool receivedFile(const juce::String& file) const
    {
        for (const Message& m : received)
            if (m.arguments.contains(file))
                return true;
        return false;
    }

    juce::File base, folder;
    // Filled while the test's own thread pumps the loop, hence read without a lock.
    std::vector<Message> received;
    bool onMessageThread = true;
};

} // namespace

TEST_F(SingleInstanceTest, ASecondStartHandsItsArgumentsAndFolderOverExactly)
{
    auto first = claimFirst();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->getSocketFile().exists());
    EXPECT_EQ(modeOf(folder), 0700);

    // The encoded message is the folder and each argument, each ended by a zero byte: the
    // longest that fits has maxMessageBytes in all.
    const juce::String longest = juce::String::repeatedString("x", SingleInstance::maxMessageBytes - 3);
    // The literal is split before the e because a hex escape takes every hex digit that follows:
    // \x9fe would be read as one character.
    const juce::String umlauts(juce::CharPointer_UTF8("/tmp/Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac"));
    // In the last two rows the folder "/" and its zero byte take 2 bytes and the argument's zero
    // byte 1, so maxMessageBytes - 3 letters fill the limit exactly and the extra y goes one over.
    struct
    {
        Message message;
        Role role;
    } cases[] = {
        {messageOf("/w", {}), Role::HandedOver},
        {messageOf("", {""}), Role::HandedOver},
        {messageOf("/home/me", {"My Dumps/preset 1.syx"}), Role::HandedOver},
        // Names a command line joined with blanks and split again would have changed.
        {messageOf("/w", {"a\"b c.syx", "take'", "-live.syx", "", "  two  blanks.syx \t"}), Role::HandedOver},
        {messageOf(umlauts, {umlauts + "/x.syx"}), Role::HandedOver},
        {messageOf("/", {longest}), Role::HandedOver},
        {messageOf("/", {longest + "y"}), Role::Failed}, // over the limit: not sent at all
    };
    size_t expectedDeliveries = 0;
    for (const auto& c : cases)
    {
        // Cut to 40 characters, or the longest argument would flood a failure's output.
        const juce::String what = c.message.workingFolder + " " + c.message.arguments.joinIntoString("|").substring(0, 40);
        // The claim returns while this thread is not pumping, so the hand-over must be accepted
        // without the message loop; only the delivery waits for it.
        EXPECT_EQ(claimSecond(c.message), c.role) << what;
        if (c.role == Role::HandedOver)
        {
            ++expectedDeliveries;
            // Waiting here before the next claim ties each message to its row, and the assertion
            // stops the test before received is indexed past its end.
            ASSERT_TRUE(pumpUntil([&] { return received.size() == expectedDeliveries; }, 5000));
            EXPECT_TRUE(received[expectedDeliveries - 1] == c.message) << what;
        }
    }
    // Time for a surplus delivery to show, such as a message arriving twice or the oversized one
    // getting through after all.
    pumpMessages(20);
    EXPECT_EQ(received.size(), expectedDeliveries);
    EXPECT_TRUE(onMessageThread);
}

TEST_F(SingleInstanceTest, AnotherApplicationIdIsAnotherChannel)
{
    auto first = claimFirst();
    ASSERT_NE(first, nullptr);
    Role role = Role::Failed;
    auto other = SingleInstance::claim("another/app id", {}, {}, role, folder);
    EXPECT_EQ(role, Role::First);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->getSocketFile(), first->getSocketFile());
    EXPECT_EQ(other->getSocketFile().getParentDirectory(), folder); // the '/' did not leave the folder
}

TEST_F(SingleInstanceTest, WhatACrashedInstanceLeftIsReplaced)
{
    // Run only to learn the socket's path. A regular end removes the file, so the leftovers below
    // have to be made by hand.
    const juce::File socketFile = claimFirst()->getSocketFile(); // destroyed at once
    ASSERT_FALSE(socketFile.exists());

    // Both put something at the socket's path that nobody serves, and bind fails on a name that
    // already exists; the new instance has to clear it first.
    enum class Leftover { ListeningSocketClosed, PlainFile };
    for (Leftover leftover : {Leftover::ListeningSocketClosed, Leftover::PlainFile})
    {
        SCOPED_TRACE(leftover == Leftover::PlainFile ? "plain file" : "socket");
        if (leftover == Leftover::ListeningSocketClosed)
        {
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un address = addressOf(socketFile);
            ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
            ASSERT_EQ(::listen(s, 1), 0);
            ::close(s); // the process is gone; the file stays
        }
        else
            ASSERT_TRUE(socketFile.replaceWithText("junk"));
        ASSERT_TRUE(socketFile.exists());

        auto first = claimFirst();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(claimSecond("after the crash"), Role::HandedOver);
        ASSERT_TRUE(pumpUntil([&] { return receivedFile("after the crash"); }, 5000));
        // Both rounds send the same file name: without this the second round's wait would be
        // satisfied by the first round's message.
        received.clear();
    }
}

TEST_F(SingleInstanceTest, FolderOpenToOthersIsClosedAndALinkIsRefused)
{
    ASSERT_TRUE(folder.createDirectory());
    // The folder is ours but open to everyone; claim is expected to tighten it to 0700 and go on,
    // not to refuse it.
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0777), 0);
    {
        auto first = claimFirst();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(modeOf(folder), 0700);
        // 077 picks the bits of group and others: 0600 leaves 0, while 0666 would leave 066.
        EXPECT_EQ(modeOf(first->getSocketFile()) & 077, 0);
    }

    // A link could lead anywhere, even to a private folder of ours.
    const juce::File link = base.getChildFile("link");
    ASSERT_EQ(::symlink(folder.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    Role role = Role::First;
    // The link leads to the very folder accepted above, so only its being a link can be the reason
    // for the refusal.
    EXPECT_EQ(SingleInstance::claim(appId, {}, {}, role, link), nullptr);
    EXPECT_EQ(role, Role::Failed);

    // A relative folder would depend on the working folder.
    EXPECT_EQ(SingleInstance::claim(appId, {}, {}, role, juce::File("relative/folder")), nullptr);
    EXPECT_EQ(role, Role::Failed);
}

TEST_F(SingleInstanceTest, AnotherUsersFolderIsRefused)
{
    ASSERT_TRUE(folder.createDirectory());
    // With the mode already right, the owner is all that is wrong. The test gets past the chown
    // only with rights that would let it use the folder anyway, so the refusal must come from a
    // look at the owner.
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0700), 0);
    if (::chown(folder.getFullPathName().toRawUTF8(), 65534, 65534) != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    Role role = Role::First;
    EXPECT_EQ(SingleInstance::claim(appId, {}, {}, role, folder), nullptr);
    EXPECT_EQ(role, Role::Failed);
}

TEST_F(SingleInstanceTest, AnotherUserIsNeverServed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    auto first = claimFirst();
    ASSERT_NE(first, nullptr);
    const sockaddr_un address = addressOf(first->getSocketFile());
    // Five letters and the zero byte make the announced 6. The message is well formed, a folder
    // without arguments, so a refusal can only be due to the sender. It is built before the fork
    // because the child must not allocate memory: another thread may have held the allocator's
    // lock at that moment.
    const std::string message = lengthPrefix(6) + std::string("intru\0", 6);

    // Exit status of a child that becomes user 65534 and tries the socket: 2 cannot connect,
    // 0 connected but closed without an answer, 3 answered. Raw system calls only after fork.
    const auto tryAsAnotherUser = [&]() -> int {
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            // The group goes first, since a process that has given up root may no longer change
            // it. The C library's own functions try to change every thread of the process, which a
            // forked child should not attempt. Status 9 marks a failed switch and matches no
            // expectation.
            if (::syscall(SYS_setresgid, 65534, 65534, 65534) != 0 || ::syscall(SYS_setresuid, 65534, 65534, 65534) != 0)
                ::_exit(9);
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
                ::_exit(2);
            ::send(s, message.data(), message.size(), MSG_NOSIGNAL);
            char answer = 0;
            ::_exit(::recv(s, &answer, 1, 0) == 1 ? 3 : 0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child ended by a signal gives -1, which neither expectation accepts.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    EXPECT_EQ(tryAsAnotherUser(), 2) << "the folder must keep other users out";

    // Even with the doors opened by hand the listener does not serve them.
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0711), 0);
    // Connecting needs search permission on the folder and write permission on the socket. With
    // both granted the connection succeeds, and the listener itself has to turn the other user
    // away.
    ASSERT_EQ(::chmod(first->getSocketFile().getFullPathName().toRawUTF8(), 0666), 0);
    EXPECT_EQ(tryAsAnotherUser(), 0);
    // Gives a message taken by mistake the chance to arrive before received is checked.
    pumpMessages(20);
    EXPECT_TRUE(received.empty());
}

TEST_F(SingleInstanceTest, TheListenerRefusesBadMessagesAndGoesOnServing)
{
    auto first = claimFirst();
    ASSERT_NE(first, nullptr);
    const juce::File socketFile = first->getSocketFile();

    // A complete message with bad content is answered 0; input that ends before the announced
    // length gets no answer. The row one byte over the limit sends only its header, so that
    // refusal cannot wait for the content. The explicit counts keep the zero bytes inside the
    // strings: "/w" and its zero are 3 bytes, "by hand" and its zero 8, together the 11 of the
    // last row.
    struct
    {
        const char* what;
        std::string bytes;
        int answer; // 1 taken, 0 refused, -1 closed without an answer
    } cases[] = {
        {"one byte over the limit", lengthPrefix(SingleInstance::maxMessageBytes + 1), 0},
        {"a length of 4 GB", lengthPrefix(0xffffffffu) + "abc", 0},
        {"not UTF-8", lengthPrefix(3) + std::string("\xc3\x28\0", 3), 0},
        {"an argument not UTF-8", lengthPrefix(5) + std::string("/\0\xc3\x28\0", 5), 0},
        {"not ended by a zero byte", lengthPrefix(3) + std::string("/\0b", 3), 0},
        {"empty", lengthPrefix(0), 0},
        {"half a header", std::string("\x05\x00", 2), -1},
        {"shorter than announced", lengthPrefix(10) + "abc", -1},
        {"nothing at all", "", -1},
        {"a good one by hand", lengthPrefix(11) + std::string("/w\0by hand\0", 11), 1},
    };
    // All rows go to the same listener, one connection each, so a row also shows that those before
    // it did not stop the service.
    for (const auto& c : cases)
        EXPECT_EQ(rawExchange(socketFile, c.bytes), c.answer) << c.what;

    EXPECT_EQ(claimSecond("still served"), Role::HandedOver);
    // Two in all: the good row of the table and the start just made. The refused rows must have
    // delivered nothing.
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 2; }, 5000));
    EXPECT_TRUE(received[0] == messageOf("/w", {"by hand"}));
    EXPECT_TRUE(received[1] == messageOf("/w", {"still served"}));
}

TEST_F(SingleInstanceTest, DestructionRemovesTheSocketAndDropsUndeliveredLines)
{
    auto first = claimFirst();
    ASSERT_NE(first, nullptr);
    const juce::File socketFile = first->getSocketFile();
    EXPECT_EQ(claimSecond("too late"), Role::HandedOver); // taken, but not yet delivered
    // Must come before any pumping, or the message would be delivered and there would be nothing
    // left to drop.
    first.reset();
    EXPECT_FALSE(socketFile.exists());
    // A delivery still queued would run now, after its instance is gone.
    pumpMessages(50);
    EXPECT_TRUE(received.empty());

    // Nobody listens any more: the next start is the first again.
    auto next = claimFirst();
    EXPECT_NE(next, nullptr);
}

TEST(SingleInstanceFolder, RuntimeFolderOnlyWhenPrivateToThisUser)
{
    const juce::File base = makeTemporaryFolder("runtime");
    ASSERT_TRUE(base.isDirectory());
    const juce::File privateFolder = base.getChildFile("private");
    const juce::File openFolder = base.getChildFile("open");
    const juce::File link = base.getChildFile("link");
    const juce::File missing = base.getChildFile("missing");
    ASSERT_TRUE(privateFolder.createDirectory() && openFolder.createDirectory());
    ::chmod(privateFolder.getFullPathName().toRawUTF8(), 0700);
    ::chmod(openFolder.getFullPathName().toRawUTF8(), 0755);
    ASSERT_EQ(::symlink(privateFolder.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    // The fallback carries the effective user id, which gives each user a folder of their own.
    const juce::File fallback("/tmp/torvex-midi5-" + juce::String(static_cast<int>(::geteuid())));
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because setting the variable may invalidate the pointer from getenv; afterwards saved
    // only tells whether it was set at all.
    const std::string savedValue = saved != nullptr ? saved : "";

    // Only an absolute path to an existing, real folder with mode 0700 is taken; unset, empty,
    // relative, open to others, a link or missing each lead to the fallback. The path pointers
    // belong to the File objects above, which must outlive the table.
    struct
    {
        const char* value; // null: unset
        juce::File expected;
    } cases[] = {
        {nullptr, fallback},
        {"", fallback},
        {"relative/run", fallback},
        {privateFolder.getFullPathName().toRawUTF8(), privateFolder},
        {openFolder.getFullPathName().toRawUTF8(), fallback},
        {link.getFullPathName().toRawUTF8(), fallback},
        {missing.getFullPathName().toRawUTF8(), fallback},
    };
    for (const auto& c : cases)
    {
        if (c.value == nullptr)
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", c.value, 1);
        EXPECT_EQ(SingleInstance::defaultFolder(), c.expected) << (c.value ? c.value : "(unset)");
    }

    // The environment belongs to the whole process, so later tests need it back as it was, with
    // unset kept apart from empty.
    if (saved != nullptr)
        ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    base.deleteRecursively();
}
