#pragma once

// The per-user single-instance channel. The first start of the program listens on a Unix stream
// socket in a folder that only its user can reach; a later start of the same user connects,
// hands over its arguments and working folder (a Message) and ends, and the first instance
// receives them on the message thread (the place of JUCE's anotherInstanceStarted, which on Linux hands nothing over).
// Instances of other users never meet: each user has their own folder, and both sides check the
// other's user id on the socket (SO_PEERCRED).
//
// The folder is $XDG_RUNTIME_DIR when it is an absolute path to a folder of our own that nobody
// else may enter; otherwise /tmp/torvex-midi5-<uid>, made with mode 0700. A folder that is not a
// real folder of our own (another user's, a symbolic link) is refused; a folder of our own that
// group or others may enter is closed to them first (mode 0700). In the folder, "<appId>.socket"
// is the socket and "<appId>.lock" serialises claims, so two starts at the same moment cannot
// both become the first.
//
// What a second start hands over is a Message: its working folder and its arguments as a list,
// so that every name arrives exactly as the second start got it (blanks, quotes and a leading
// '-' included) and a relative name can be taken in the folder it was meant in. On the socket a
// client sends the length of the encoded message (4 bytes, little-endian), then the message: the
// working folder and each argument in turn, each in UTF-8 and ended by a zero byte, at most
// maxMessageBytes in all; the listener answers one byte: 1 when the message was taken (queued
// for the message thread), 0 when refused (too long, not UTF-8, not ended by a zero byte, no
// message manager), and closes. A client that does not finish within about 2 s is dropped.
//
// The returned object is the first instance's listener: keep it for the life of the program
// and destroy it on the message thread; its destructor stops the listening thread, removes the
// socket file (unless another instance has since put its own there) and drops lines not yet
// delivered.
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class SingleInstance
{
public:
    enum class Role
    {
        First,      // this process listens: go on starting
        HandedOver, // a running instance has taken the message: end this process
        Failed      // no channel (folder refused, socket error, or the running instance did not
                    // answer within 5 s): go on as an instance of its own, without the channel
    };

    static constexpr int maxMessageBytes = 64 * 1024;

    struct Message
    {
        juce::String workingFolder;
        juce::StringArray arguments;
        bool operator==(const Message& other) const
        {
            return workingFolder == other.workingFolder && arguments == other.arguments;
        }
    };

    // The message's bytes on the socket (without the length); decode gives nothing for bytes that
    // are no message.
    static std::string encode(const Message& message);
    static std::optional<Message> decode(const char* data, size_t size);

    // Claims the channel named appId. Returns the listener when role is First, else null; when
    // another instance listens, hands message over to it (role HandedOver). onMessage receives
    // every message handed over later, on the message thread. folder replaces defaultFolder()
    // (tests).
    static std::unique_ptr<SingleInstance> claim(const juce::String& appId, const Message& message,
                                                 std::function<void(const Message&)> onMessage, Role& role,
                                                 const juce::File& folder = juce::File());

    // The folder that claim uses by default (see above); not created here.
    static juce::File defaultFolder();

    ~SingleInstance();

    juce::File getSocketFile() const;

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    struct Delivery;

    SingleInstance() = default;
    void listen();
    void serveClient(int client);

    std::string socketPath;
    int listenFd = -1;
    int stopFd = -1; // eventfd that wakes the listening thread to end
    int lockFd = -1;
    unsigned long long socketDevice = 0, socketInode = 0; // the socket file this instance made
    std::shared_ptr<Delivery> delivery;
    std::thread listener;
};
