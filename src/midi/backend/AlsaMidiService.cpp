#include "AlsaMidiService.h"

#include "AlsaEventCodec.h"
#include "AlsaLibrary.h"
#include "KTime.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Vn
{

namespace
{

// References carry their kind in bits 32..39 and, below, an ALSA address (client << 8 | port) for
// the objects of others, or a serial number for the service's own clients and ports.
enum RefKind : unsigned int
{
    kSourceRef = 1,
    kDestinationRef = 2,
    kEntityRef = 3,
    kDeviceRef = 4,
    kClientRef = 5,
    kPortRef = 6,
};

MidiObjectRef makeRef(RefKind kind, std::uint32_t value)
{
    return ((MidiObjectRef)kind << 32) | value;
}

MidiObjectRef addressRef(RefKind kind, int client, int port)
{
    return makeRef(kind, ((std::uint32_t)client << 8) | (std::uint32_t)port);
}

bool addressOf(MidiObjectRef ref, RefKind kind, int& client, int& port)
{
    if ((ref >> 32) != kind || ((std::uint32_t)ref >> 16) != 0)
        return false;
    client = (int)((ref >> 8) & 0xFF);
    port = (int)(ref & 0xFF);
    return true;
}

// Either kind of endpoint.
bool endpointAddress(MidiObjectRef ref, int& client, int& port)
{
    return addressOf(ref, kSourceRef, client, port) || addressOf(ref, kDestinationRef, client, port);
}

int addressKey(int client, int port)
{
    return (client << 8) | port;
}

const char* const kServiceClientName = "Orvik's MIDI service";
// The kernel's largest pools: a 690-byte dump takes about 26 cells, and scheduled events wait in
// the sender's pool until their time.
constexpr int kPoolCells = 2000;
constexpr size_t kBufferBytes = 32768;
// Ticks per second of a client's queue: scheduled events leave on the first tick at or after their
// time (the kernel's default, HZ, would be 4 ms on many kernels).
constexpr unsigned int kQueueFrequency = 1000;
// How long a send waits for room in the kernel before it gives up.
constexpr int kOutputWaitMs = 2000;
constexpr std::uint64_t kNanosPerSecond = 1000000000ull;
// Readings of a queue's clock against the host clock: a query that took at most this long is
// exact enough (MIDI bytes are MidiWireNanosPerByte apart), else up to this many tries.
constexpr std::uint64_t kOriginWindowNanos = 100000;
// How long after an event's time it may still wait on the queue for the queue's next tick.
constexpr std::uint64_t kQueueLagNanos = 5000000;
constexpr int kOriginReadings = 4;

unsigned int capsFor(bool source)
{
    return source ? (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)
                  : (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
}

bool portQualifies(unsigned int caps, bool source)
{
    const unsigned int need = capsFor(source);
    return (caps & SND_SEQ_PORT_CAP_NO_EXPORT) == 0 && (caps & need) == need;
}

int subscribe(snd_seq_t* seq, int senderClient, int senderPort, int destClient, int destPort, int queue)
{
    snd_seq_port_subscribe_t* sub;
    snd_seq_port_subscribe_alloca(&sub);
    snd_seq_addr_t sender;
    sender.client = (unsigned char)senderClient;
    sender.port = (unsigned char)senderPort;
    snd_seq_addr_t dest;
    dest.client = (unsigned char)destClient;
    dest.port = (unsigned char)destPort;
    snd_seq_port_subscribe_set_sender(sub, &sender);
    snd_seq_port_subscribe_set_dest(sub, &dest);
    if (queue >= 0)
    {
        snd_seq_port_subscribe_set_queue(sub, queue);
        snd_seq_port_subscribe_set_time_update(sub, 1);
        snd_seq_port_subscribe_set_time_real(sub, 1);
    }
    return snd_seq_subscribe_port(seq, sub);
}

int unsubscribe(snd_seq_t* seq, int senderClient, int senderPort, int destClient, int destPort)
{
    snd_seq_port_subscribe_t* sub;
    snd_seq_port_subscribe_alloca(&sub);
    snd_seq_addr_t sender;
    sender.client = (unsigned char)senderClient;
    sender.port = (unsigned char)senderPort;
    snd_seq_addr_t dest;
    dest.client = (unsigned char)destClient;
    dest.port = (unsigned char)destPort;
    snd_seq_port_subscribe_set_sender(sub, &sender);
    snd_seq_port_subscribe_set_dest(sub, &dest);
    return snd_seq_unsubscribe_port(seq, sub);
}

int portExists(snd_seq_t* seq, int client, int port)
{
    snd_seq_port_info_t* info;
    snd_seq_port_info_alloca(&info);
    return snd_seq_get_any_port_info(seq, client, port, info);
}

// Waits until the kernel takes output from seq again, at most until deadline (host time).
bool waitWritable(snd_seq_t* seq, std::uint64_t deadline)
{
    const int n = snd_seq_poll_descriptors_count(seq, POLLOUT);
    if (n <= 0)
        return false;
    std::vector<pollfd> fds((size_t)n);
    snd_seq_poll_descriptors(seq, fds.data(), (unsigned int)n, POLLOUT);
    const std::uint64_t now = getHighResolutionTime();
    if (now >= deadline)
        return false;
    const int ms = (int)((deadline - now) / 1000000u) + 1;
    return ::poll(fds.data(), (nfds_t)n, ms) > 0;
}

// snd_seq_event_output, waiting for room when the kernel's pool is full.
int outputEvent(snd_seq_t* seq, snd_seq_event_t* ev)
{
    const std::uint64_t deadline = getHighResolutionTime() + (std::uint64_t)kOutputWaitMs * 1000000u;
    for (;;)
    {
        const int r = snd_seq_event_output(seq, ev);
        if (r >= 0)
            return 0;
        if (r != -EAGAIN || !waitWritable(seq, deadline))
            return r;
    }
}

// Hands everything buffered to the kernel, waiting for room when its pool is full.
int drainOutput(snd_seq_t* seq)
{
    const std::uint64_t deadline = getHighResolutionTime() + (std::uint64_t)kOutputWaitMs * 1000000u;
    for (;;)
    {
        const int r = snd_seq_drain_output(seq);
        if (r == 0)
            return 0;
        if (r < 0 && r != -EAGAIN)
            return r;
        if (!waitWritable(seq, deadline))
            return -EAGAIN;
    }
}

KString cardName(int card)
{
    char* name = nullptr;
    if (snd_card_get_name(card, &name) < 0 || name == nullptr)
        return KString();
    KString text(name);
    std::free(name);
    return text;
}

// One sequencer client of the service (ClientCreate). Shared by the client table, its ports and
// the reader while it waits on it; the last owner closes the handle.
struct ClientRec
{
    ~ClientRec()
    {
        if (seq != nullptr)
            snd_seq_close(seq);
        if (notifyFd >= 0)
            ::close(notifyFd);
    }

    snd_seq_t* seq = nullptr;
    int id = -1;
    MidiNotifyProc notifyProc = nullptr;
    void* refCon = nullptr;
    int notifyFd = -1;     // eventfd, readable while pending is not empty; -1 without notifyProc
    int announcePort = -1; // the port subscribed to the System client's announcements
    std::atomic<bool> disposed{false};
    // Guarded by State::mutex.
    std::deque<int> pending;
    bool readerFailed = false; // reading failed for good: the reader leaves the client alone

    // The output side, queue and port creation: guarded by outMutex.
    std::mutex outMutex;
    std::atomic<int> queue{-1}; // the client's real-time queue; -1 until first needed
    // What waits on the queue for each destination (address key), whichever of the client's ports
    // sent it: a port opened again to the same destination sends behind the old one's bytes.
    struct Queued
    {
        MidiTimeStamp until = 0;          // host time of the latest event that waits
        std::uint64_t lastQueueNanos = 0; // its queue time
    };
    std::map<int, Queued> queuedTo;
    AlsaMidiEncoder encoder;
    std::vector<snd_seq_event_t> events;
};

struct PortRec
{
    std::shared_ptr<ClientRec> client;
    int alsaPort = -1;
    bool isInput = false;
    MidiReadProc readProc = nullptr;
    void* readRefCon = nullptr;
    std::map<int, void*> sources; // input: connected sources (address key) and their values; State::mutex
};

} // namespace

struct AlsaMidiService::State
{
    std::string devicePath;

    std::mutex mutex;
    // Signalled when a read routine returned, a completion was queued, or the threads are to stop.
    std::condition_variable changed;
    std::uint32_t nextSerial = 1;
    std::map<MidiClientRef, std::shared_ptr<ClientRec>> clients;
    std::map<MidiPortRef, std::shared_ptr<PortRec>> ports;
    MidiPortRef busyPort = 0; // the port whose read routine runs now
    bool stopping = false;
    int wakeFd = -1; // eventfd that interrupts the reader's wait
    std::thread reader;
    std::thread::id readerId;
    std::deque<MidiSysexSendRequest*> completions;
    std::thread completer;
    std::atomic<int> lastOpenError{0}; // why the last client could not be opened; 0 after a success

    // The ids of this service's sequencer clients, and for each notification client the ids of
    // clients of ours disposed since it was made or before, whose exit announcements it may still
    // read. A leaf lock: held while a client is opened, so that the reader never sees a new client
    // of ours as someone else's.
    std::mutex ownMutex;
    std::set<int> ownIds;
    std::map<const ClientRec*, std::set<int>> retired;
    // The ids of clients of ours disposed whose exit no notification client has read yet. A
    // disposed client closes when the reader lets go of it, which on a busy machine can be after a
    // new notification client subscribed to the announcements: that one starts with these.
    std::set<int> disposedIds;

    // The service's own client, for enumeration, queries and system exclusive requests.
    std::mutex enumMutex;
    snd_seq_t* serviceSeq = nullptr;
    int serviceId = -1;
    std::vector<int> sourceSnapshot; // address keys, of the last count
    std::vector<int> destinationSnapshot;
    bool haveSources = false;
    bool haveDestinations = false;

    // System exclusive output of the service's client.
    std::mutex sysexMutex;
    int sysexPort = -1;
    AlsaMidiEncoder sysexEncoder;
    std::vector<snd_seq_event_t> sysexEvents;

    MidiObjectRef newRef(RefKind kind) { return makeRef(kind, nextSerial++); }

    void wake()
    {
        if (wakeFd < 0)
            return;
        const std::uint64_t one = 1;
        ssize_t written = ::write(wakeFd, &one, sizeof one);
        (void)written; // a full counter wakes the reader as well
    }

    bool onReaderThread() const { return std::this_thread::get_id() == readerId; }

    // Returns when port's read routine is not running (at once on the reader thread, where a read
    // routine may dispose of its own port).
    void waitUntilNotBusy(std::unique_lock<std::mutex>& lock, MidiPortRef port)
    {
        if (onReaderThread())
            return;
        changed.wait(lock, [&] { return busyPort != port; });
    }

    bool isOwnClient(int client, int pid)
    {
        if (pid > 0 && pid == (int)::getpid())
            return true;
        std::lock_guard<std::mutex> lock(ownMutex);
        return ownIds.count(client) != 0;
    }

    // Opens a sequencer client named name; null and err when there is no sequencer or ALSA refuses.
    snd_seq_t* openClient(const char* name, int& err)
    {
        if (::access(devicePath.c_str(), R_OK | W_OK) != 0)
        {
            // Checked first so that a machine without a sequencer, or a user who may not use it,
            // does not get ALSA's complaint on standard error at every poll.
            err = errno != 0 ? -errno : -ENOENT;
            lastOpenError.store(err);
            return nullptr;
        }
        snd_seq_t* seq = nullptr;
        int id = -1;
        {
            std::lock_guard<std::mutex> lock(ownMutex);
            err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
            if (err >= 0)
            {
                id = snd_seq_client_id(seq);
                ownIds.insert(id);
                disposedIds.erase(id);
            }
        }
        if (err < 0)
        {
            lastOpenError.store(err);
            return nullptr;
        }
        err = snd_seq_set_client_name(seq, name);
        if (err < 0)
        {
            closeOwn(seq, id);
            lastOpenError.store(err);
            return nullptr;
        }
        // Larger pools and buffers than ALSA's defaults; a kernel that refuses keeps its defaults,
        // which still serve short messages.
        snd_seq_set_client_pool_output(seq, kPoolCells);
        snd_seq_set_client_pool_input(seq, kPoolCells);
        snd_seq_set_output_buffer_size(seq, kBufferBytes);
        snd_seq_set_input_buffer_size(seq, kBufferBytes);
        lastOpenError.store(0);
        err = 0;
        return seq;
    }

    void closeOwn(snd_seq_t* seq, int id)
    {
        {
            std::lock_guard<std::mutex> lock(ownMutex);
            retire(id);
        }
        snd_seq_close(seq);
    }

    // Client id of ours is no longer ours, but its exit is still to be announced (ownMutex held).
    void retire(int id)
    {
        ownIds.erase(id);
        disposedIds.insert(id);
        for (auto& entry : retired)
            entry.second.insert(id);
    }

    // The error for a client reference that names no client: why clients cannot be had, if so.
    int unknownClientError() const
    {
        const int err = lastOpenError.load();
        return err != 0 ? err : -EINVAL;
    }

    // The service's own client (enumMutex held); null and err without a sequencer.
    snd_seq_t* service(int& err)
    {
        err = 0;
        if (serviceSeq == nullptr)
        {
            serviceSeq = openClient(kServiceClientName, err);
            if (serviceSeq != nullptr)
                serviceId = snd_seq_client_id(serviceSeq);
        }
        return serviceSeq;
    }

    void takeSnapshot(snd_seq_t* seq, bool sources, std::vector<int>& out)
    {
        out.clear();
        snd_seq_client_info_t* clientInfo;
        snd_seq_client_info_alloca(&clientInfo);
        snd_seq_port_info_t* portInfo;
        snd_seq_port_info_alloca(&portInfo);
        snd_seq_client_info_set_client(clientInfo, -1);
        while (snd_seq_query_next_client(seq, clientInfo) >= 0)
        {
            const int client = snd_seq_client_info_get_client(clientInfo);
            if (client == SND_SEQ_CLIENT_SYSTEM ||
                isOwnClient(client, snd_seq_client_info_get_pid(clientInfo)))
                continue;
            snd_seq_port_info_set_client(portInfo, client);
            snd_seq_port_info_set_port(portInfo, -1);
            while (snd_seq_query_next_port(seq, portInfo) >= 0)
            {
                if (portQualifies(snd_seq_port_info_get_capability(portInfo), sources))
                    out.push_back(addressKey(client, snd_seq_port_info_get_port(portInfo)));
            }
        }
    }

    int count(bool sources)
    {
        std::lock_guard<std::mutex> lock(enumMutex);
        int err = 0;
        snd_seq_t* seq = service(err);
        std::vector<int>& snapshot = sources ? sourceSnapshot : destinationSnapshot;
        if (seq == nullptr)
            snapshot.clear();
        else
            takeSnapshot(seq, sources, snapshot);
        (sources ? haveSources : haveDestinations) = true;
        return (int)snapshot.size();
    }

    int availability()
    {
        std::lock_guard<std::mutex> lock(enumMutex);
        int err = 0;
        service(err);
        return err;
    }

    MidiEndpointRef endpointAt(bool sources, int index)
    {
        std::lock_guard<std::mutex> lock(enumMutex);
        int err = 0;
        snd_seq_t* seq = service(err);
        if (seq == nullptr)
            return 0;
        std::vector<int>& snapshot = sources ? sourceSnapshot : destinationSnapshot;
        bool& have = sources ? haveSources : haveDestinations;
        if (!have)
        {
            takeSnapshot(seq, sources, snapshot);
            have = true;
        }
        if (index < 0 || index >= (int)snapshot.size())
            return 0;
        const int client = snapshot[(size_t)index] >> 8;
        const int port = snapshot[(size_t)index] & 0xFF;
        snd_seq_port_info_t* info;
        snd_seq_port_info_alloca(&info);
        if (snd_seq_get_any_port_info(seq, client, port, info) < 0 ||
            !portQualifies(snd_seq_port_info_get_capability(info), sources))
            return 0;
        return addressRef(sources ? kSourceRef : kDestinationRef, client, port);
    }

    std::shared_ptr<ClientRec> findClient(MidiClientRef ref)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = clients.find(ref);
        return it == clients.end() ? nullptr : it->second;
    }

    std::shared_ptr<PortRec> findPort(MidiPortRef ref, bool input)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = ports.find(ref);
        if (it == ports.end() || it->second->isInput != input)
            return nullptr;
        return it->second;
    }

    // Runs what(client, port, destination's client, destination's port) under the client's output
    // lock and gives its result; -EINVAL when the destination is no sequencer address, the output
    // port is unknown or its client has been disposed of.
    template <typename What>
    int withOutputTo(MidiPortRef port, MidiEndpointRef destination, What what)
    {
        int client = 0;
        int destPort = 0;
        if (!addressOf(destination, kDestinationRef, client, destPort))
            return -EINVAL;
        std::shared_ptr<PortRec> p = findPort(port, false);
        if (p == nullptr)
            return -EINVAL;
        ClientRec& c = *p->client;
        std::lock_guard<std::mutex> out(c.outMutex);
        if (c.disposed.load())
            return -EINVAL;
        return what(c, *p, client, destPort);
    }

    int createPort(MidiClientRef client, const KString& name, bool input, MidiReadProc readProc,
                   void* readRefCon, MidiPortRef* port)
    {
        if (port == nullptr)
            return -EINVAL;
        *port = 0;
        std::shared_ptr<ClientRec> c = findClient(client);
        if (c == nullptr)
            return unknownClientError();
        // Our ports are not offered to other programs: only this program connects them.
        const unsigned int caps =
            (input ? SND_SEQ_PORT_CAP_WRITE : SND_SEQ_PORT_CAP_READ) | SND_SEQ_PORT_CAP_NO_EXPORT;
        int alsaPort;
        {
            std::lock_guard<std::mutex> out(c->outMutex);
            if (c->disposed.load())
                return -EINVAL;
            alsaPort = snd_seq_create_simple_port(
                c->seq, name.c_str(), caps, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        }
        if (alsaPort < 0)
            return alsaPort;
        auto p = std::make_shared<PortRec>();
        p->client = c;
        p->alsaPort = alsaPort;
        p->isInput = input;
        p->readProc = readProc;
        p->readRefCon = readRefCon;
        std::lock_guard<std::mutex> lock(mutex);
        *port = newRef(kPortRef);
        ports[*port] = p;
        return 0;
    }

    // Allocates and starts the client's queue on first use (outMutex held). 0, or ALSA's error when
    // the client cannot have a queue.
    int ensureQueue(ClientRec& c)
    {
        if (c.queue < 0)
        {
            const int q = snd_seq_alloc_queue(c.seq);
            if (q < 0)
                return q;
            setQueueTimer(c.seq, q);
            int err = snd_seq_start_queue(c.seq, q, nullptr);
            if (err >= 0)
                err = drainOutput(c.seq);
            if (err < 0)
            {
                snd_seq_drop_output(c.seq);
                snd_seq_free_queue(c.seq, q);
                return err;
            }
            c.queue.store(q);
        }
        return 0;
    }

    // The high-resolution timer at kQueueFrequency; the kernel's default timer at that frequency
    // when there is none (the snd-hrtimer module is not loaded).
    static void setQueueTimer(snd_seq_t* seq, int q)
    {
        snd_seq_queue_timer_t* timer;
        snd_seq_queue_timer_alloca(&timer);
        if (snd_seq_get_queue_timer(seq, q, timer) < 0)
            return;
        snd_timer_id_t* id;
        snd_timer_id_alloca(&id);
        snd_timer_id_set_class(id, SND_TIMER_CLASS_GLOBAL);
        snd_timer_id_set_sclass(id, SND_TIMER_SCLASS_NONE);
        snd_timer_id_set_card(id, -1);
        snd_timer_id_set_device(id, SND_TIMER_GLOBAL_HRTIMER);
        snd_timer_id_set_subdevice(id, 0);
        snd_seq_queue_timer_set_type(timer, SND_SEQ_TIMER_ALSA);
        snd_seq_queue_timer_set_id(timer, id);
        snd_seq_queue_timer_set_resolution(timer, kQueueFrequency);
        if (snd_seq_set_queue_timer(seq, q, timer) >= 0)
            return;
        if (snd_seq_get_queue_timer(seq, q, timer) < 0)
            return;
        snd_seq_queue_timer_set_resolution(timer, kQueueFrequency);
        snd_seq_set_queue_timer(seq, q, timer);
    }

    // The host time at which the client's queue clock read 0, from the queue's time now. Taken
    // afresh for every send and every batch of received events rather than once: the queue's clock
    // follows its timer's ticks and may drift from the host clock over minutes.
    static bool queueOrigin(const ClientRec& c, std::int64_t& origin)
    {
        const int queue = c.queue.load();
        if (queue < 0)
            return false;
        snd_seq_queue_status_t* status;
        snd_seq_queue_status_alloca(&status);
        // The reading is off by up to half the time the query took; a thread preempted during it
        // would schedule a whole send milliseconds off, and could let it overtake the bytes of the
        // previous one. The narrowest of a few readings counts.
        std::uint64_t narrowest = ~0ull;
        for (int attempt = 0; attempt < kOriginReadings && narrowest > kOriginWindowNanos; attempt++)
        {
            const std::uint64_t before = getHighResolutionTime();
            if (snd_seq_get_queue_status(c.seq, queue, status) < 0)
                return false;
            const std::uint64_t after = getHighResolutionTime();
            if (after - before >= narrowest)
                continue;
            narrowest = after - before;
            const snd_seq_real_time_t* rt = snd_seq_queue_status_get_real_time(status);
            const std::int64_t queueNanos =
                (std::int64_t)rt->tv_sec * (std::int64_t)kNanosPerSecond + rt->tv_nsec;
            origin = (std::int64_t)(before + (after - before) / 2) - queueNanos;
        }
        return true;
    }

    // The number of events the client's queue still holds (for any of its ports), 0 without a
    // queue, or a negative error.
    static int queueHeldEvents(const ClientRec& c)
    {
        const int queue = c.queue.load();
        if (queue < 0)
            return 0;
        snd_seq_queue_status_t* status;
        snd_seq_queue_status_alloca(&status);
        const int err = snd_seq_get_queue_status(c.seq, queue, status);
        return err < 0 ? err : snd_seq_queue_status_get_events(status);
    }

    static std::uint64_t queueNanos(std::int64_t origin, MidiTimeStamp hostTime)
    {
        return (std::int64_t)hostTime > origin ? (std::uint64_t)((std::int64_t)hostTime - origin) : 0;
    }

    static snd_seq_real_time_t realTime(std::uint64_t nanos)
    {
        snd_seq_real_time_t rt;
        rt.tv_sec = (unsigned int)(nanos / kNanosPerSecond);
        rt.tv_nsec = (unsigned int)(nanos % kNanosPerSecond);
        return rt;
    }

    // ---- the reader

    void startReader(std::unique_lock<std::mutex>& lock)
    {
        (void)lock;
        if (reader.joinable())
            return;
        reader = std::thread([this] { readerLoop(); });
        readerId = reader.get_id();
    }

    void readerLoop()
    {
        AlsaMidiDecoder decoder;
        std::vector<unsigned char> bytes;
        std::vector<unsigned char> listBuffer;
        std::vector<std::shared_ptr<ClientRec>> watched;
        std::vector<pollfd> fds;
        std::vector<int> owners; // per descriptor: the index in watched, -1 for wakeFd
        for (;;)
        {
            // Released outside the lock: the last reference of a disposed client closes it.
            watched.clear();
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping)
                    return;
                for (auto& entry : clients)
                    if (!entry.second->readerFailed)
                        watched.push_back(entry.second);
            }
            fds.clear();
            owners.clear();
            if (wakeFd >= 0)
            {
                fds.push_back(pollfd{wakeFd, POLLIN, 0});
                owners.push_back(-1);
            }
            for (size_t i = 0; i < watched.size(); i++)
            {
                const int n = snd_seq_poll_descriptors_count(watched[i]->seq, POLLIN);
                if (n <= 0)
                    continue;
                const size_t at = fds.size();
                fds.resize(at + (size_t)n);
                snd_seq_poll_descriptors(watched[i]->seq, &fds[at], (unsigned int)n, POLLIN);
                owners.resize(fds.size(), (int)i);
            }
            // Without a wake descriptor, changes are noticed at the next timeout.
            const int r = ::poll(fds.data(), (nfds_t)fds.size(), wakeFd >= 0 ? -1 : 50);
            if (r < 0)
            {
                if (errno != EINTR)
                    sleepMillis(10);
                continue;
            }
            std::vector<bool> ready(watched.size(), false);
            for (size_t k = 0; k < fds.size(); k++)
            {
                if (fds[k].revents == 0)
                    continue;
                if (owners[k] < 0)
                {
                    std::uint64_t value = 0;
                    ssize_t got = ::read(wakeFd, &value, sizeof value);
                    (void)got; // nothing to read is fine
                }
                else
                {
                    ready[(size_t)owners[k]] = true;
                }
            }
            for (size_t i = 0; i < watched.size(); i++)
                if (ready[i])
                    readClient(*watched[i], decoder, bytes, listBuffer);
        }
    }

    void readClient(ClientRec& c, AlsaMidiDecoder& decoder, std::vector<unsigned char>& bytes,
                    std::vector<unsigned char>& listBuffer)
    {
        Stamping stamping;
        while (!c.disposed.load())
        {
            snd_seq_event_t* ev = nullptr;
            const int r = snd_seq_event_input(c.seq, &ev);
            if (r == -EAGAIN)
                return;
            if (r == -ENOSPC)
                continue; // the kernel dropped events for lack of room; read on
            if (r < 0)
            {
                std::lock_guard<std::mutex> lock(mutex);
                c.readerFailed = true;
                return;
            }
            if (ev != nullptr)
                handleEvent(c, *ev, stamping, decoder, bytes, listBuffer);
        }
    }

    // The queue's clock against the host clock, read once per batch of received events.
    struct Stamping
    {
        bool known = false;
        bool valid = false;
        std::int64_t origin = 0;
    };

    // The host time of an event's arrival: its stamp by the client's queue, converted; the time the
    // reader takes it for an event that the queue did not stamp.
    MidiTimeStamp arrivalTime(const ClientRec& c, const snd_seq_event_t& ev, Stamping& stamping)
    {
        const int queue = c.queue.load();
        if (queue >= 0 && ev.queue == queue &&
            (ev.flags & SND_SEQ_TIME_STAMP_MASK) == SND_SEQ_TIME_STAMP_REAL)
        {
            if (!stamping.known)
            {
                stamping.valid = queueOrigin(c, stamping.origin);
                stamping.known = true;
            }
            if (stamping.valid)
            {
                const std::int64_t nanos =
                    (std::int64_t)ev.time.time.tv_sec * (std::int64_t)kNanosPerSecond + ev.time.time.tv_nsec;
                return (MidiTimeStamp)(stamping.origin + nanos);
            }
        }
        return getHighResolutionTime();
    }

    void handleEvent(ClientRec& c, const snd_seq_event_t& ev, Stamping& stamping, AlsaMidiDecoder& decoder,
                     std::vector<unsigned char>& bytes, std::vector<unsigned char>& listBuffer)
    {
        if (c.announcePort >= 0 && ev.dest.port == c.announcePort &&
            ev.source.client == SND_SEQ_CLIENT_SYSTEM)
        {
            handleAnnouncement(c, ev);
            return;
        }
        const int n = decoder.Decode(ev, bytes);
        if (n <= 0)
            return;
        // One event, one packet list (pieces of at most 65535 bytes for an event too long for one
        // packet): blocks are never joined.
        constexpr int kMaxPacket = 0xFFFF;
        const int packets = (n + kMaxPacket - 1) / kMaxPacket;
        const int listSize = kMidiPacketListHeaderSize + packets * kMidiPacketHeaderSize + n;
        listBuffer.resize((size_t)listSize);
        auto* list = reinterpret_cast<MidiPacketList*>(listBuffer.data());
        MidiPacket* packet = MidiPacketListInit(list);
        const MidiTimeStamp stamp = arrivalTime(c, ev, stamping);
        for (int done = 0; done < n;)
        {
            const int piece = std::min(n - done, kMaxPacket);
            packet = MidiPacketListAdd(list, listSize, packet, stamp, piece, bytes.data() + done);
            done += piece;
        }

        std::unique_lock<std::mutex> lock(mutex);
        for (auto& entry : ports)
        {
            PortRec& p = *entry.second;
            if (!p.isInput || p.client.get() != &c || p.alsaPort != ev.dest.port)
                continue;
            auto connection = p.sources.find(addressKey(ev.source.client, ev.source.port));
            if (connection == p.sources.end() || p.readProc == nullptr)
                return;
            const MidiPortRef ref = entry.first;
            const MidiReadProc proc = p.readProc;
            void* readRefCon = p.readRefCon;
            void* connRefCon = connection->second;
            busyPort = ref;
            lock.unlock();
            proc(list, readRefCon, connRefCon);
            lock.lock();
            busyPort = 0;
            changed.notify_all();
            return;
        }
    }

    void handleAnnouncement(ClientRec& c, const snd_seq_event_t& ev)
    {
        int id;
        switch (ev.type)
        {
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_PORT_START:
            id = kMidiMsgObjectAdded;
            break;
        case SND_SEQ_EVENT_CLIENT_EXIT:
        case SND_SEQ_EVENT_PORT_EXIT:
            id = kMidiMsgObjectRemoved;
            break;
        case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_PORT_CHANGE:
            id = kMidiMsgPropertyChanged;
            break;
        default:
            return; // subscriptions come and go with every open and close
        }
        const int client = ev.data.addr.client;
        {
            std::lock_guard<std::mutex> lock(ownMutex);
            if (ownIds.count(client) != 0)
                return;
            std::set<int>& gone = retired[&c];
            if (gone.count(client) != 0)
            {
                // A client of ours that was disposed: its exit ends the watch. A start means the
                // exit was missed and someone else has the number now.
                if (ev.type == SND_SEQ_EVENT_CLIENT_EXIT || ev.type == SND_SEQ_EVENT_CLIENT_START)
                {
                    gone.erase(client);
                    disposedIds.erase(client);
                }
                if (ev.type != SND_SEQ_EVENT_CLIENT_START)
                    return;
            }
        }
        if (ev.type != SND_SEQ_EVENT_CLIENT_EXIT)
        {
            // Clients of this process made by another service object are not someone else's either.
            snd_seq_client_info_t* info;
            snd_seq_client_info_alloca(&info);
            if (snd_seq_get_any_client_info(c.seq, client, info) >= 0 &&
                snd_seq_client_info_get_pid(info) == (int)::getpid())
                return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (c.disposed.load())
            return;
        c.pending.push_back(id);
        const std::uint64_t one = 1;
        ssize_t written = ::write(c.notifyFd, &one, sizeof one);
        (void)written; // the counter cannot overflow with one added per notification
    }

    // ---- the completion thread

    void startCompleter()
    {
        if (!completer.joinable())
            completer = std::thread([this] { completerLoop(); });
    }

    void completerLoop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            changed.wait(lock, [&] { return stopping || !completions.empty(); });
            if (stopping)
                return;
            MidiSysexSendRequest* request = completions.front();
            completions.pop_front();
            lock.unlock();
            // Read the routine first: once complete is set the sender may let go of the request.
            const MidiCompletionProc proc = request->completionProc;
            request->complete.store(1);
            if (proc != nullptr)
                proc(request);
            lock.lock();
        }
    }
};

AlsaMidiService::AlsaMidiService(const char* sequencerDevice) : state(new State)
{
    state->devicePath = sequencerDevice != nullptr ? sequencerDevice : "";
    state->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

AlsaMidiService::~AlsaMidiService()
{
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stopping = true;
        state->changed.notify_all();
    }
    state->wake();
    if (state->reader.joinable())
        state->reader.join();
    if (state->completer.joinable())
        state->completer.join();
    state->ports.clear();
    state->clients.clear();
    if (state->serviceSeq != nullptr)
        snd_seq_close(state->serviceSeq);
    if (state->wakeFd >= 0)
        ::close(state->wakeFd);
    delete state;
}

int AlsaMidiService::ClientCreate(const KString& name, MidiNotifyProc notifyProc, void* refCon,
                                  MidiClientRef* client)
{
    if (client == nullptr)
        return -EINVAL;
    *client = 0;
    int err = 0;
    snd_seq_t* seq = state->openClient(name.c_str(), err);
    if (seq == nullptr)
        return err;
    auto c = std::make_shared<ClientRec>();
    c->seq = seq;
    c->id = snd_seq_client_id(seq);
    c->notifyProc = notifyProc;
    c->refCon = refCon;
    if (notifyProc != nullptr)
    {
        c->notifyFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (c->notifyFd < 0)
            err = -errno;
        if (err == 0)
        {
            c->announcePort = snd_seq_create_simple_port(seq, "Announcements",
                                                         SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                         SND_SEQ_PORT_TYPE_APPLICATION);
            if (c->announcePort < 0)
                err = c->announcePort;
        }
        if (err == 0)
        {
            // Known before the subscription: a client of ours that closes from then on is ours.
            {
                std::lock_guard<std::mutex> lock(state->ownMutex);
                state->retired[c.get()] = state->disposedIds;
            }
            err = snd_seq_connect_from(seq, c->announcePort, SND_SEQ_CLIENT_SYSTEM,
                                       SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        }
        if (err < 0)
        {
            {
                std::lock_guard<std::mutex> lock(state->ownMutex);
                state->retired.erase(c.get());
            }
            c->seq = nullptr;
            state->closeOwn(seq, c->id);
            return err;
        }
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    *client = state->newRef(kClientRef);
    state->clients[*client] = c;
    state->startReader(lock);
    state->wake();
    return 0;
}

namespace
{

// Removes key from a table of the service and returns what it held; null when it held nothing. The
// caller holds the lock that guards the table.
template <class Table>
typename Table::mapped_type takeEntry(Table& table, const typename Table::key_type& key)
{
    auto it = table.find(key);
    if (it == table.end())
        return {};
    typename Table::mapped_type value = std::move(it->second);
    table.erase(it);
    return value;
}

} // namespace

int AlsaMidiService::ClientDispose(MidiClientRef client)
{
    std::shared_ptr<ClientRec> c;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        c = takeEntry(state->clients, client);
        if (!c)
            return -EINVAL;
        c->disposed.store(true);
        // The client's ports go with it.
        std::vector<MidiPortRef> owned;
        for (auto& entry : state->ports)
            if (entry.second->client == c)
                owned.push_back(entry.first);
        for (MidiPortRef port : owned)
        {
            state->ports.erase(port);
            state->waitUntilNotBusy(lock, port);
        }
    }
    {
        std::lock_guard<std::mutex> lock(state->ownMutex);
        state->retired.erase(c.get());
        state->retire(c->id);
    }
    {
        // A send that holds the client finishes before the handle can go.
        std::lock_guard<std::mutex> out(c->outMutex);
    }
    // The reader lets go of its reference at its next turn; whoever holds the last one closes.
    state->wake();
    return 0;
}

int AlsaMidiService::ClientNotificationDescriptor(MidiClientRef client)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    auto it = state->clients.find(client);
    return it == state->clients.end() ? -1 : it->second->notifyFd;
}

void AlsaMidiService::ClientDispatchNotifications(MidiClientRef client)
{
    std::deque<int> pending;
    MidiNotifyProc proc = nullptr;
    void* refCon = nullptr;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        auto it = state->clients.find(client);
        if (it == state->clients.end() || it->second->notifyProc == nullptr)
            return;
        ClientRec& c = *it->second;
        pending.swap(c.pending);
        std::uint64_t value = 0;
        ssize_t got = ::read(c.notifyFd, &value, sizeof value);
        (void)got; // nothing to read when nothing was pending
        proc = c.notifyProc;
        refCon = c.refCon;
    }
    for (int id : pending)
    {
        MidiNotification notification{id};
        proc(&notification, refCon);
    }
}

int AlsaMidiService::GetNumberOfSources()
{
    return state->count(true);
}

int AlsaMidiService::GetNumberOfDestinations()
{
    return state->count(false);
}

MidiEndpointRef AlsaMidiService::GetSource(int index)
{
    return state->endpointAt(true, index);
}

MidiEndpointRef AlsaMidiService::GetDestination(int index)
{
    return state->endpointAt(false, index);
}

int AlsaMidiService::ObjectGetStringProperty(MidiObjectRef object, MidiStringProperty property,
                                             KString& value)
{
    value = KString();
    int client = 0;
    int port = 0;
    if (!endpointAddress(object, client, port))
        return addressOf(object, kEntityRef, client, port) || addressOf(object, kDeviceRef, client, port)
                   ? -ENODATA
                   : -EINVAL;
    std::lock_guard<std::mutex> lock(state->enumMutex);
    int err = 0;
    snd_seq_t* seq = state->service(err);
    if (seq == nullptr)
        return err;
    snd_seq_port_info_t* portInfo;
    snd_seq_port_info_alloca(&portInfo);
    err = snd_seq_get_any_port_info(seq, client, port, portInfo);
    if (err < 0)
        return err;
    KString text;
    if (property == MidiStringProperty::Name)
    {
        text = snd_seq_port_info_get_name(portInfo);
    }
    else
    {
        snd_seq_client_info_t* clientInfo;
        snd_seq_client_info_alloca(&clientInfo);
        err = snd_seq_get_any_client_info(seq, client, clientInfo);
        if (err < 0)
            return err;
        if (property == MidiStringProperty::Model)
        {
            text = snd_seq_client_info_get_name(clientInfo);
        }
        else
        {
            const int card = snd_seq_client_info_get_card(clientInfo);
            if (card >= 0)
                text = cardName(card);
        }
    }
    if (text.isEmpty())
        return -ENODATA;
    value = text;
    return 0;
}

int AlsaMidiService::ObjectGetUniqueId(MidiObjectRef object, std::int32_t& id)
{
    id = 0;
    int client = 0;
    int port = 0;
    const bool entity = addressOf(object, kEntityRef, client, port);
    if (!entity && !addressOf(object, kDeviceRef, client, port))
        return endpointAddress(object, client, port) ? -ENODATA : -EINVAL;
    std::lock_guard<std::mutex> lock(state->enumMutex);
    int err = 0;
    snd_seq_t* seq = state->service(err);
    if (seq == nullptr)
        return err;
    if (entity)
    {
        err = portExists(seq, client, port);
        if (err < 0)
            return err;
        id = (std::int32_t)(0x01000000 | (client << 8) | port);
        return 0;
    }
    snd_seq_client_info_t* info;
    snd_seq_client_info_alloca(&info);
    err = snd_seq_get_any_client_info(seq, client, info);
    if (err < 0)
        return err;
    const int card = snd_seq_client_info_get_card(info);
    id = card >= 0 ? (std::int32_t)(0x02000000 | card) : (std::int32_t)(0x03000000 | client);
    return 0;
}

MidiEntityRef AlsaMidiService::EndpointGetEntity(MidiEndpointRef endpoint)
{
    int client = 0;
    int port = 0;
    if (!endpointAddress(endpoint, client, port))
        return 0;
    std::lock_guard<std::mutex> lock(state->enumMutex);
    int err = 0;
    snd_seq_t* seq = state->service(err);
    if (seq == nullptr || portExists(seq, client, port) < 0)
        return 0;
    return addressRef(kEntityRef, client, port);
}

MidiDeviceRef AlsaMidiService::EntityGetDevice(MidiEntityRef entity)
{
    int client = 0;
    int port = 0;
    if (!addressOf(entity, kEntityRef, client, port))
        return 0;
    std::lock_guard<std::mutex> lock(state->enumMutex);
    int err = 0;
    snd_seq_t* seq = state->service(err);
    if (seq == nullptr)
        return 0;
    snd_seq_client_info_t* info;
    snd_seq_client_info_alloca(&info);
    if (snd_seq_get_any_client_info(seq, client, info) < 0)
        return 0;
    return addressRef(kDeviceRef, client, 0);
}

int AlsaMidiService::InputPortCreate(MidiClientRef client, const KString& name, MidiReadProc readProc,
                                     void* readRefCon, MidiPortRef* port)
{
    return state->createPort(client, name, true, readProc, readRefCon, port);
}

int AlsaMidiService::PortConnectSource(MidiPortRef port, MidiEndpointRef source, void* connRefCon)
{
    int client = 0;
    int sourcePort = 0;
    if (!addressOf(source, kSourceRef, client, sourcePort))
        return -EINVAL;
    const int key = addressKey(client, sourcePort);
    std::shared_ptr<PortRec> p;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        auto it = state->ports.find(port);
        if (it == state->ports.end() || !it->second->isInput)
            return -EINVAL;
        p = it->second;
        auto connection = p->sources.find(key);
        if (connection != p->sources.end())
        {
            connection->second = connRefCon;
            return 0;
        }
        // Known before the subscription, so that the first event finds it.
        p->sources[key] = connRefCon;
    }
    ClientRec& c = *p->client;
    int err;
    {
        std::lock_guard<std::mutex> out(c.outMutex);
        if (c.disposed.load())
        {
            err = -EINVAL;
        }
        else
        {
            // Events are stamped by the client's queue on arrival; without a queue they are
            // stamped when the reader takes them.
            const int queue = state->ensureQueue(c) == 0 ? c.queue.load() : -1;
            err = subscribe(c.seq, client, sourcePort, c.id, p->alsaPort, queue);
            if (err == -EBUSY)
                err = 0;
        }
    }
    if (err < 0)
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        p->sources.erase(key);
    }
    return err;
}

int AlsaMidiService::PortDisconnectSource(MidiPortRef port, MidiEndpointRef source)
{
    int client = 0;
    int sourcePort = 0;
    if (!addressOf(source, kSourceRef, client, sourcePort))
        return -EINVAL;
    std::shared_ptr<PortRec> p;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        auto it = state->ports.find(port);
        if (it == state->ports.end() || !it->second->isInput)
            return -EINVAL;
        p = it->second;
        if (p->sources.erase(addressKey(client, sourcePort)) == 0)
            return -ENOENT;
        state->waitUntilNotBusy(lock, port);
    }
    ClientRec& c = *p->client;
    std::lock_guard<std::mutex> out(c.outMutex);
    // The connection is gone for the read routine already; a source that has vanished took the
    // subscription with it, so a failure here changes nothing.
    if (!c.disposed.load())
        unsubscribe(c.seq, client, sourcePort, c.id, p->alsaPort);
    return 0;
}

int AlsaMidiService::PortDispose(MidiPortRef port)
{
    std::shared_ptr<PortRec> p;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        p = takeEntry(state->ports, port);
        if (!p)
            return -EINVAL;
        state->waitUntilNotBusy(lock, port);
    }
    ClientRec& c = *p->client;
    std::lock_guard<std::mutex> out(c.outMutex);
    if (!c.disposed.load())
        snd_seq_delete_simple_port(c.seq, p->alsaPort); // drops its subscriptions too
    return 0;
}

int AlsaMidiService::OutputPortCreate(MidiClientRef client, const KString& name, MidiPortRef* port)
{
    return state->createPort(client, name, false, nullptr, nullptr, port);
}

int AlsaMidiService::PortConnectDestination(MidiPortRef port, MidiEndpointRef destination)
{
    return state->withOutputTo(port, destination,
                               [&](ClientRec& c, PortRec& p, int client, int destPort)
                               {
                                   const int err = subscribe(c.seq, c.id, p.alsaPort, client, destPort, -1);
                                   return err == -EBUSY ? 0 : err;
                               });
}

int AlsaMidiService::PortDisconnectDestination(MidiPortRef port, MidiEndpointRef destination)
{
    return state->withOutputTo(port, destination,
                               [&](ClientRec& c, PortRec& p, int client, int destPort)
                               { return unsubscribe(c.seq, c.id, p.alsaPort, client, destPort); });
}

int AlsaMidiService::Send(MidiPortRef port, MidiEndpointRef destination, const MidiPacketList* list)
{
    if (list == nullptr)
        return -EINVAL;
    return state->withOutputTo(
        port, destination,
        [&](ClientRec& c, PortRec& p, int client, int destPort)
        {
            // A destination that has gone would fail the write half-way: refuse before anything is queued.
            int err = portExists(c.seq, client, destPort);
            if (err < 0)
                return err;

            const MidiTimeStamp now = getHighResolutionTime();
            ClientRec::Queued& queued = c.queuedTo[addressKey(client, destPort)];
            std::int64_t origin = 0;
            bool haveOrigin = false;
            const MidiPacket* packet = &list->packet[0];
            for (std::uint32_t i = 0; i < list->numPackets && err == 0; i++, packet = MidiPacketNext(packet))
            {
                const auto* bytes = reinterpret_cast<const unsigned char*>(packet) + kMidiPacketHeaderSize;
                c.events.clear();
                err = c.encoder.Encode(bytes, packet->length, c.events);
                if (err < 0 || c.events.empty())
                    continue;
                // Due later: at its time. Due now: at once, unless earlier bytes of this port may still
                // wait on the queue (until a little after their time: the queue hands them on at its
                // next tick); then through the queue, right behind them.
                MidiTimeStamp at = 0;
                if (packet->timeStamp > now)
                    at = packet->timeStamp;
                // The queue's ticks can come late on a busy machine (much later than the usual lag
                // in a virtual machine): past the lag, the queue itself says whether it still holds
                // events. Once it holds none, direct sends need not ask again.
                bool earlierMayWait = queued.until != 0 && queued.until + kQueueLagNanos > now;
                if (!earlierMayWait && queued.until != 0)
                {
                    const int held = State::queueHeldEvents(c);
                    earlierMayWait = held != 0;
                    if (held == 0)
                        queued.until = 0;
                }
                if (earlierMayWait)
                    at = std::max(at, std::max(queued.until, now));
                if (at != 0 && !haveOrigin)
                    haveOrigin = state->ensureQueue(c) == 0 && State::queueOrigin(c, origin);
                // Without a queue the bytes leave at once rather than not at all.
                if (!haveOrigin)
                    at = 0;
                // Never before an event already scheduled for this port: each send reads the queue's
                // clock afresh, and two readings differ by a few microseconds, enough for the first
                // bytes of one send to pass the last bytes of the one before.
                std::uint64_t queueNanos = 0;
                if (at != 0)
                {
                    queueNanos = State::queueNanos(origin, at);
                    if (earlierMayWait)
                        queueNanos = std::max(queueNanos, queued.lastQueueNanos);
                    queued.lastQueueNanos = queueNanos;
                }
                const snd_seq_real_time_t rt = State::realTime(queueNanos);
                for (snd_seq_event_t& ev : c.events)
                {
                    snd_seq_ev_set_source(&ev, p.alsaPort);
                    snd_seq_ev_set_dest(&ev, client, destPort);
                    if (at != 0)
                        snd_seq_ev_schedule_real(&ev, c.queue.load(), 0, &rt);
                    else
                        snd_seq_ev_set_direct(&ev);
                    err = outputEvent(c.seq, &ev);
                    if (err < 0)
                        break;
                }
                if (at != 0 && err == 0)
                    queued.until = std::max(queued.until, at);
            }
            if (err == 0)
                err = drainOutput(c.seq);
            if (err < 0)
                snd_seq_drop_output(c.seq); // what failed must not go out with the next send
            return err;
        });
}

int AlsaMidiService::DeliveryState(MidiPortRef port, MidiEndpointRef destination)
{
    return state->withOutputTo(port, destination,
                               [&](ClientRec& c, PortRec& p, int client, int destPort)
                               {
                                   // The kernel ends a port's subscriptions when it deletes the port, and a
                                   // port that comes back under the same address comes without them: the
                                   // subscription stands exactly while the destination has been there since
                                   // it was made.
                                   snd_seq_port_subscribe_t* sub;
                                   snd_seq_port_subscribe_alloca(&sub);
                                   snd_seq_addr_t sender;
                                   sender.client = (unsigned char)c.id;
                                   sender.port = (unsigned char)p.alsaPort;
                                   snd_seq_addr_t dest;
                                   dest.client = (unsigned char)client;
                                   dest.port = (unsigned char)destPort;
                                   snd_seq_port_subscribe_set_sender(sub, &sender);
                                   snd_seq_port_subscribe_set_dest(sub, &dest);
                                   int err = snd_seq_get_port_subscription(c.seq, sub);
                                   if (err < 0)
                                       return err;
                                   const auto queued = c.queuedTo.find(addressKey(client, destPort));
                                   if (queued != c.queuedTo.end() &&
                                       queued->second.until > getHighResolutionTime())
                                       return kMidiDeliveryPending;
                                   // Due, but still on the queue until its next tick: the queue counts the
                                   // events it holds (of every port of the client, which may make this wait a
                                   // little longer than needed).
                                   err = State::queueHeldEvents(c);
                                   if (err < 0)
                                       return err;
                                   if (err > 0)
                                       return kMidiDeliveryPending;
                                   // The subscription again: the destination may have gone while the last
                                   // events left.
                                   return snd_seq_get_port_subscription(c.seq, sub);
                               });
}

int AlsaMidiService::SendSysex(MidiSysexSendRequest* request)
{
    if (request == nullptr || (request->bytesToSend > 0 && request->data == nullptr))
        return -EINVAL;
    int client = 0;
    int destPort = 0;
    if (!addressOf(request->destination, kDestinationRef, client, destPort))
        return -EINVAL;
    {
        std::lock_guard<std::mutex> sysex(state->sysexMutex);
        int err = 0;
        snd_seq_t* seq;
        int self;
        {
            std::lock_guard<std::mutex> lock(state->enumMutex);
            seq = state->service(err);
            self = state->serviceId;
        }
        if (seq == nullptr)
            return err;
        if (state->sysexPort < 0)
        {
            err = snd_seq_create_simple_port(seq, "System exclusive",
                                             SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_NO_EXPORT,
                                             SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
            if (err < 0)
                return err;
            state->sysexPort = err;
        }
        err = portExists(seq, client, destPort);
        if (err < 0)
            return err;
        // Connected while the bytes go: some destinations drop what no subscriber sends.
        const bool connected = subscribe(seq, self, state->sysexPort, client, destPort, -1) >= 0;
        state->sysexEvents.clear();
        err = state->sysexEncoder.Encode(request->data, (int)request->bytesToSend, state->sysexEvents);
        for (size_t i = 0; err == 0 && i < state->sysexEvents.size(); i++)
        {
            snd_seq_event_t& ev = state->sysexEvents[i];
            snd_seq_ev_set_source(&ev, state->sysexPort);
            snd_seq_ev_set_dest(&ev, client, destPort);
            snd_seq_ev_set_direct(&ev);
            err = outputEvent(seq, &ev);
        }
        if (err == 0)
            err = drainOutput(seq);
        if (err < 0)
            snd_seq_drop_output(seq);
        // Direct events have been delivered once the kernel took them.
        if (connected)
            unsubscribe(seq, self, state->sysexPort, client, destPort);
        if (err < 0)
            return err;
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->stopping)
        return -ESHUTDOWN;
    state->completions.push_back(request);
    state->startCompleter();
    state->changed.notify_all();
    return 0;
}

MidiTimeStamp AlsaMidiService::GetCurrentHostTime()
{
    return getHighResolutionTime();
}

MidiTimeStamp AlsaMidiService::ConvertNanosToHostTime(std::uint64_t nanos)
{
    return nanos;
}

int AlsaMidiService::Availability()
{
    return state->availability();
}

int AlsaMidiService::ErrorText(int code, KString& text)
{
    text = KString();
    if (code >= 0)
        return -1;
    const char* unloadable = nullptr;
    if (code == -ELIBACC && !AlsaLibrary::available(&unloadable))
    {
        text = unloadable;
        return 0;
    }
    const char* message = snd_strerror(code);
    if (message == nullptr || *message == '\0' || std::strncmp(message, "Unknown error", 13) == 0)
        return -1;
    text = message;
    return 0;
}

} // namespace Vn
