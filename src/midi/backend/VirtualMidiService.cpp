/*
 * Keeps a table of endpoints, ports and clients in memory and passes MIDI data between them
 * without hardware. Public calls take the state's mutex, validate their references and change the
 * tables at once, while packet lists and sysex completions become jobs that one delivery thread
 * takes off a queue in order. That thread releases the mutex around each routine it calls, so a
 * routine can call back into the service. Calls that dispose or disconnect an input port first
 * take it out of the tables and then wait for its running routine. Notifications go another way:
 * they pile up per client, and the client's own thread fetches them after its descriptor turns
 * readable.
 */
#include "VirtualMidiService.h"

#include "KTime.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace Vn
{

const char* const kVirtualLoopbackName = "Virtual Loopback";

namespace
{

constexpr int kMaxPacketLength = 0xFFFF;

// A loopback link is held as a reference and not as a pointer, so removing the source leaves it
// harmless: jobs for a removed source find no connected port.
struct Endpoint
{
    bool isSource = false;
    VirtualMidiService::EndpointInfo info;
    MidiEntityRef entity = 0;
    MidiEndpointRef loopbackSource = 0; // a loopback destination's source
};

// Made anew for each endpoint with an entity id, so two endpoints with the same id get different
// entity references that report that same id.
struct Entity
{
    std::int32_t id = 0;
    MidiDeviceRef device = 0;
};

// The descriptor's counter and the pending queue change together under the mutex, which keeps the
// descriptor readable exactly while messages wait.
struct Client
{
    MidiNotifyProc notifyProc = nullptr;
    void* refCon = nullptr;
    int fd = -1; // eventfd, readable while pending is not empty; -1 without a notify routine
    std::deque<int> pending;
};

// A port holds at most one of these per endpoint, because both connect calls search before they
// add. Disconnecting drops lastDue, so a new connection starts at 0 with nothing pending.
struct Connection
{
    MidiEndpointRef endpoint;
    void* refCon;
    MidiTimeStamp lastDue = 0; // an output's: the latest stamp sent through it
};

struct Port
{
    bool isInput = false;
    MidiClientRef client = 0;
    MidiReadProc readProc = nullptr;
    void* readRefCon = nullptr;
    std::vector<Connection> connections; // sources of an input, destinations of an output
};

// One piece of work for the delivery thread: a packet list from a source, or a sysex completion.
struct Job
{
    // Stays 0 for a sysex completion; a non-null request is what tells the two kinds of job apart.
    MidiEndpointRef source = 0;
    std::vector<unsigned char> list;
    MidiSysexSendRequest* request = nullptr;
};

// Returns the end iterator when the port has no connection to the endpoint. The iterator is good
// only until the connections change or the mutex is released.
std::vector<Connection>::iterator findConnection(Port& port, MidiEndpointRef endpoint)
{
    auto it = port.connections.begin();
    while (it != port.connections.end() && it->endpoint != endpoint)
        ++it;
    return it;
}

// A packet list of the bytes, cut into packets of at most kMaxPacketLength bytes, all stamped time.
std::vector<unsigned char> makePacketList(MidiTimeStamp time, const std::vector<unsigned char>& bytes)
{
    const int size = (int)bytes.size();
    // Rounds up: 65536 bytes give (65536 + 65534) / 65535 = 2 packets, of 65535 bytes and 1 byte.
    // Empty input still gives one packet, of length 0.
    const int packets = size == 0 ? 1 : (size + kMaxPacketLength - 1) / kMaxPacketLength;
    // The exact total, since the packets lie one after another without padding; the buffer has no
    // room for anything further.
    const int listSize = kMidiPacketListHeaderSize + packets * kMidiPacketHeaderSize + size;
    std::vector<unsigned char> buffer((size_t)listSize);
    auto* list = reinterpret_cast<MidiPacketList*>(buffer.data());
    MidiPacket* p = MidiPacketListInit(list);
    int done = 0;
    // The test comes last so that empty input passes through once and adds its empty packet.
    do
    {
        const int n = std::min(size - done, kMaxPacketLength);
        p = MidiPacketListAdd(list, listSize, p, time, n, bytes.data() + done);
        done += n;
    } while (done < size);
    return buffer;
}

} // namespace

// Everything here is guarded by mutex except frozenTime, which is atomic. The helpers expect the
// caller to hold the lock already; only run takes it itself, and now works with or without it.
struct VirtualMidiService::State
{
    mutable std::mutex mutex;
    // Signalled when a job is queued or finished, a read routine returned, or the thread is to stop.
    std::condition_variable changed;

    // Starts at 1 because 0 stands for no object throughout, as in an endpoint without an entity
    // or busyPort when idle.
    MidiObjectRef nextRef = 1; // references of every kind count up and are never reused
    std::map<MidiObjectRef, Endpoint> endpoints;
    std::vector<MidiEndpointRef> sources; // enumeration order
    std::vector<MidiEndpointRef> destinations;
    std::map<MidiObjectRef, Entity> entities;
    std::map<MidiObjectRef, std::int32_t> devices;
    std::map<MidiObjectRef, Client> clients;
    std::map<MidiObjectRef, Port> ports; // in creation order, which is the order of delivery
    // At most one armed error per operation; arming the same operation again replaces the code.
    std::map<Operation, int> failures;
    std::vector<SentPacket> sent;
    std::FILE* record = nullptr; // RecordSentBytesTo's file
    // Counts accepted Send and SendSysex calls together. ClearSentPackets does not reset it, so
    // numbers stay unique for the life of the service.
    int sendCount = 0;
    bool sysexCompletes = true;
    // Borrowed pointers: a sender must keep its request alive until it is completed.
    std::vector<MidiSysexSendRequest*> heldSysex;
    // Atomic because the clock is read and set without the mutex. 0 means the clock runs, so it
    // cannot be stopped at time 0.
    std::atomic<MidiTimeStamp> frozenTime{0};

    std::deque<Job> jobs;
    // Needed besides jobs because a job leaves the queue before it is handled; an empty queue
    // alone does not mean the work is done.
    bool working = false;     // the delivery thread is handling a job
    MidiPortRef busyPort = 0; // the port whose read routine runs now
    bool stopping = false;
    std::thread thread;
    std::thread::id threadId;

    MidiObjectRef newRef() { return nextRef++; }

    // 0 and the output port when port is one and destination is a destination, else the error code.
    int findOutputTarget(MidiPortRef port, MidiEndpointRef destination, Port*& output)
    {
        // The port is checked before the destination, so a call with both wrong reports the port.
        // On success output points into the ports map and must not be used after the mutex is
        // released.
        auto p = ports.find(port);
        if (p == ports.end() || p->second.isInput)
            return kVirtualMidiInvalidPort;
        auto endpoint = endpoints.find(destination);
        if (endpoint == endpoints.end())
            return kVirtualMidiUnknownEndpoint;
        if (endpoint->second.isSource)
            return kVirtualMidiWrongEndpointType;
        output = &p->second;
        return 0;
    }

    // Gives back an armed error once and disarms it. Callers ask right after their null checks and
    // before other validation, so an armed call fails even when its references are bad, while a
    // call with a null argument leaves the error armed.
    int takeFailure(Operation operation)
    {
        auto it = failures.find(operation);
        if (it == failures.end())
            return 0;
        int code = it->second;
        failures.erase(it);
        return code;
    }

    // Only queues the message and wakes the descriptor; the routine runs later, in
    // ClientDispatchNotifications, on whatever thread calls that.
    void notifyClients(int messageId)
    {
        for (auto& entry : clients)
        {
            Client& client = entry.second;
            if (client.notifyProc == nullptr)
                continue;
            client.pending.push_back(messageId);
            // An eventfd takes writes of exactly eight bytes and adds the value to its counter.
            const std::uint64_t one = 1;
            ssize_t written = ::write(client.fd, &one, sizeof one);
            (void)written; // the counter cannot overflow with one added per notification
        }
    }

    // The new references depend on the ids given. On a fresh service an entity id of 7 and a
    // device id of 3 make endpoint 1, device 2 and entity 3. A device id without an entity id is
    // ignored, since only an entity can lead to a device.
    MidiEndpointRef addEndpoint(const EndpointInfo& info, bool isSource)
    {
        MidiEndpointRef ref = newRef();
        Endpoint endpoint;
        endpoint.isSource = isSource;
        endpoint.info = info;
        if (info.entityId != 0)
        {
            Entity entity;
            entity.id = info.entityId;
            if (info.deviceId != 0)
            {
                // The device comes before its entity because the entity stores the device's
                // reference.
                entity.device = newRef();
                devices[entity.device] = info.deviceId;
            }
            endpoint.entity = newRef();
            entities[endpoint.entity] = entity;
        }
        endpoints[ref] = endpoint;
        (isSource ? sources : destinations).push_back(ref);
        // Sent last, when the endpoint is complete in the tables.
        notifyClients(kMidiMsgObjectAdded);
        return ref;
    }

    // Leaves the bytes in the stdio buffer; Send and SendSysex flush once per call, after their
    // last packet.
    void recordBytes(const unsigned char* bytes, size_t length)
    {
        if (record != nullptr && length > 0)
            std::fwrite(bytes, 1, length, record);
    }

    void closeRecord()
    {
        if (record != nullptr)
            std::fclose(record);
        record = nullptr;
    }

    void queue(Job&& job)
    {
        jobs.push_back(std::move(job));
        // Wakes everyone because the delivery thread, Flush and the disposing calls share this
        // condition; waking just one could pick a thread that has nothing to do with the new job.
        changed.notify_all();
    }

    bool onDeliveryThread() const { return std::this_thread::get_id() == threadId; }

    // Returns when the port's read routine is not running (at once on the delivery thread, where
    // a read routine may dispose of its own port).
    void waitUntilNotBusy(std::unique_lock<std::mutex>& lock, MidiPortRef port)
    {
        // The delivery thread would be waiting here for a routine further down its own stack,
        // which could never return.
        if (onDeliveryThread())
            return;
        // The wait releases the mutex, so callers must remove the port or connection first.
        // Otherwise the delivery thread could start the routine again for the next job.
        changed.wait(lock, [&] { return busyPort != port; });
    }

    void deliver(std::unique_lock<std::mutex>& lock, Job& job)
    {
        // References and not iterators, because the ports map may change whenever the lock is
        // released below. A port connected while this job is being delivered is not in the
        // snapshot and misses it.
        std::vector<MidiPortRef> targets;
        for (auto& entry : ports)
            if (entry.second.isInput &&
                findConnection(entry.second, job.source) != entry.second.connections.end())
                targets.push_back(entry.first);
        // All target ports get the same list, which lives in the job and is gone once the job is
        // done; a read routine must copy what it wants to keep.
        const auto* list = reinterpret_cast<const MidiPacketList*>(job.list.data());
        for (MidiPortRef target : targets)
        {
            // A port disposed or disconnected by an earlier read routine receives nothing more.
            auto it = ports.find(target);
            if (it == ports.end())
                continue;
            auto connection = findConnection(it->second, job.source);
            if (connection == it->second.connections.end())
                continue;
            // Copied while the lock is held, since another thread may erase the port or its
            // connection once it is released.
            MidiReadProc proc = it->second.readProc;
            void* readRefCon = it->second.readRefCon;
            void* connRefCon = connection->refCon;
            // Set before the unlock, so a thread that then disposes of the port sees that it has
            // to wait.
            busyPort = target;
            lock.unlock();
            if (proc != nullptr)
                proc(list, readRefCon, connRefCon);
            lock.lock();
            busyPort = 0;
            // Releases a dispose or disconnect call waiting for this port, without holding it up
            // until the remaining ports are served.
            changed.notify_all();
        }
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            changed.wait(lock, [&] { return stopping || !jobs.empty(); });
            // Tested before the queue, so jobs still waiting when the service is destroyed are
            // dropped.
            if (stopping)
                return;
            // Moved out before the queue is popped, so the packet data stays valid while the lock
            // is released and other threads add jobs.
            Job job = std::move(jobs.front());
            jobs.pop_front();
            working = true;
            if (job.request != nullptr)
            {
                // Read the routine first: once complete is set the sender may let go of the request.
                MidiSysexSendRequest* request = job.request;
                MidiCompletionProc proc = request->completionProc;
                lock.unlock();
                // Set before the routine is called, so the routine finds its request already
                // marked complete.
                request->complete.store(1);
                if (proc != nullptr)
                    proc(request);
                lock.lock();
            }
            else
            {
                deliver(lock, job);
            }
            working = false;
            changed.notify_all();
        }
    }

    MidiTimeStamp now() const
    {
        // Read once, so that the test and the result agree even when SetHostTime runs in between.
        MidiTimeStamp frozen = frozenTime.load();
        return frozen != 0 ? frozen : getHighResolutionTime();
    }
};

VirtualMidiService::VirtualMidiService() : state(new State)
{
    state->thread = std::thread([this] { state->run(); });
    // The thread may already be running, but it compares its id only within routines called for a
    // job, and no job can be queued before the constructor returns.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->threadId = state->thread.get_id();
}

// Must not run on the delivery thread, which cannot join itself. A routine that is running is
// allowed to finish first.
VirtualMidiService::~VirtualMidiService()
{
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stopping = true;
        state->changed.notify_all();
    }
    // Joined with the mutex released, because the thread needs it to see stopping. What follows
    // needs no lock, as the thread has ended.
    state->thread.join();
    for (auto& entry : state->clients)
        if (entry.second.fd >= 0)
            ::close(entry.second.fd);
    state->closeRecord();
    delete state;
}

MidiEndpointRef VirtualMidiService::AddSource(const EndpointInfo& info)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->addEndpoint(info, true);
}

MidiEndpointRef VirtualMidiService::AddDestination(const EndpointInfo& info)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->addEndpoint(info, false);
}

// Both ends are added under one lock, so no other thread sees the destination without its source.
// Neither has an entity, manufacturer or model.
void VirtualMidiService::AddLoopbackPair(const KString& name)
{
    EndpointInfo info;
    info.name = name;
    std::lock_guard<std::mutex> lock(state->mutex);
    MidiEndpointRef destination = state->addEndpoint(info, false);
    MidiEndpointRef source = state->addEndpoint(info, true);
    // Linked last, as the source's reference does not exist when the destination is added.
    state->endpoints[destination].loopbackSource = source;
}

// Lists already queued from a removed source reach nobody, because its connections are gone by
// delivery time. Unlike PortDisconnectSource, this does not wait for a read routine that is
// running.
int VirtualMidiService::RemoveEndpoint(MidiEndpointRef endpoint)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    auto it = state->endpoints.find(endpoint);
    if (it == state->endpoints.end())
        return 0;
    auto& order = it->second.isSource ? state->sources : state->destinations;
    for (auto pos = order.begin(); pos != order.end(); ++pos)
        if (*pos == endpoint)
        {
            order.erase(pos);
            break;
        }
    for (auto& entry : state->ports)
    {
        auto connection = findConnection(entry.second, endpoint);
        if (connection != entry.second.connections.end())
            entry.second.connections.erase(connection);
    }
    MidiEntityRef entity = it->second.entity;
    if (entity != 0)
    {
        // The device is looked up through the entity, so it has to go first. An entity without a
        // device gives 0, which is no key in devices, and the erase does nothing.
        state->devices.erase(state->entities[entity].device);
        state->entities.erase(entity);
    }
    state->endpoints.erase(it);
    state->notifyClients(kMidiMsgObjectRemoved);
    return 1;
}

void VirtualMidiService::InjectInput(MidiEndpointRef source, MidiTimeStamp timeStamp,
                                     const std::vector<unsigned char>& bytes)
{
    // The list is built before the lock is taken, so copying a large input holds up no other call.
    // The source is not checked: an unknown one is queued and delivered to no port.
    Job job;
    job.source = source;
    job.list = makePacketList(timeStamp, bytes);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->queue(std::move(job));
}

void VirtualMidiService::Flush()
{
    std::unique_lock<std::mutex> lock(state->mutex);
    if (state->onDeliveryThread())
        return;
    // Also waits for jobs that are added during the wait, such as those a read routine queues by
    // sending to a loopback destination.
    state->changed.wait(lock, [&] { return state->jobs.empty() && !state->working; });
}

void VirtualMidiService::FailNext(Operation operation, int errorCode)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->failures[operation] = errorCode;
}

// Affects later requests only. Switching back to true does not complete those already held; that
// takes CompleteHeldSysex.
void VirtualMidiService::SetSysexCompletion(bool completes)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->sysexCompletes = completes;
}

void VirtualMidiService::CompleteHeldSysex()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    // Queued in the order they were sent. The completion setting is unchanged, so while it is
    // false later requests are held again.
    for (MidiSysexSendRequest* request : state->heldSysex)
    {
        Job job;
        job.request = request;
        state->queue(std::move(job));
    }
    state->heldSysex.clear();
}

void VirtualMidiService::SetHostTime(MidiTimeStamp time)
{
    state->frozenTime.store(time);
}

std::vector<VirtualMidiService::SentPacket> VirtualMidiService::SentPackets() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->sent;
}

int VirtualMidiService::RecordSentBytesTo(const std::string& path)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    // The old file is closed before the new one is tried, so a failed open leaves recording off
    // and does not continue the old file.
    state->closeRecord();
    if (path.empty())
        return 1;
    state->record = std::fopen(path.c_str(), "ab");
    return state->record != nullptr ? 1 : 0;
}

void VirtualMidiService::ClearSentPackets()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->sent.clear();
}

int VirtualMidiService::ConnectionCount(MidiEndpointRef endpoint) const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    int count = 0;
    for (auto& entry : state->ports)
        if (findConnection(entry.second, endpoint) != entry.second.connections.end())
            count++;
    return count;
}

int VirtualMidiService::OpenPortCount() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return (int)state->ports.size();
}

int VirtualMidiService::ClientCreate(const KString& name, MidiNotifyProc notifyProc, void* refCon,
                                     MidiClientRef* client)
{
    (void)name;
    if (client == nullptr)
        return kVirtualMidiInvalidClient;
    *client = 0;
    std::lock_guard<std::mutex> lock(state->mutex);
    // By now the caller's reference is 0, and it stays 0 on each failure from here on.
    if (int code = state->takeFailure(Operation::ClientCreate))
        return code;
    Client c;
    c.notifyProc = notifyProc;
    c.refCon = refCon;
    if (notifyProc != nullptr)
    {
        // Non-blocking matters: ClientDispatchNotifications reads it while holding the mutex, and
        // with nothing pending a blocking read would stall the whole service.
        c.fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (c.fd < 0)
            return kVirtualMidiInvalidClient;
    }
    *client = state->newRef();
    state->clients[*client] = std::move(c);
    return 0;
}

// Notifications not yet dispatched are dropped, and the descriptor handed out earlier is closed,
// so the caller must stop polling it before this call.
int VirtualMidiService::ClientDispose(MidiClientRef client)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    auto it = state->clients.find(client);
    if (it == state->clients.end())
        return kVirtualMidiInvalidClient;
    if (it->second.fd >= 0)
        ::close(it->second.fd);
    state->clients.erase(it);
    // The client's ports go with it.
    std::vector<MidiPortRef> owned;
    // Collected first because the waits below release the mutex, and other threads may then change
    // the map. A port that someone else has disposed of by its turn is simply not found.
    for (auto& entry : state->ports)
        if (entry.second.client == client)
            owned.push_back(entry.first);
    for (MidiPortRef port : owned)
    {
        state->ports.erase(port);
        state->waitUntilNotBusy(lock, port);
    }
    return 0;
}

int VirtualMidiService::ClientNotificationDescriptor(MidiClientRef client)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    auto it = state->clients.find(client);
    // An unknown client and one without a notify routine both give -1.
    return it == state->clients.end() ? -1 : it->second.fd;
}

// Takes all waiting messages at once and calls the routine for each in order. A loopback pair, for
// example, adds two messages and brings the counter to 2; one read sets it back to 0 and the
// routine runs twice.
void VirtualMidiService::ClientDispatchNotifications(MidiClientRef client)
{
    std::deque<int> pending;
    MidiNotifyProc proc = nullptr;
    void* refCon = nullptr;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        auto it = state->clients.find(client);
        if (it == state->clients.end() || it->second.notifyProc == nullptr)
            return;
        // Done under the same lock as the read below; a message arriving between the two would
        // otherwise have its wake-up wiped out and sit unseen.
        pending.swap(it->second.pending);
        std::uint64_t count = 0;
        ssize_t got = ::read(it->second.fd, &count, sizeof count);
        (void)got; // nothing to read when nothing was pending
        proc = it->second.notifyProc;
        refCon = it->second.refCon;
    }
    // Runs without the mutex on copied values, so the routine may dispose of its client. The
    // remaining messages are still delivered after that, so refCon has to stay valid until this
    // call returns.
    for (int id : pending)
    {
        MidiNotification notification{id};
        proc(&notification, refCon);
    }
}

int VirtualMidiService::GetNumberOfSources()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return (int)state->sources.size();
}

int VirtualMidiService::GetNumberOfDestinations()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return (int)state->destinations.size();
}

MidiEndpointRef VirtualMidiService::GetSource(int index)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    // An index from an earlier count may be out of range by now, since another thread can remove
    // endpoints between the two calls; it then gives 0.
    if (index < 0 || index >= (int)state->sources.size())
        return 0;
    return state->sources[(size_t)index];
}

MidiEndpointRef VirtualMidiService::GetDestination(int index)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    if (index < 0 || index >= (int)state->destinations.size())
        return 0;
    return state->destinations[(size_t)index];
}

int VirtualMidiService::ObjectGetStringProperty(MidiObjectRef object, MidiStringProperty property,
                                                KString& value)
{
    value = KString();
    std::lock_guard<std::mutex> lock(state->mutex);
    auto it = state->endpoints.find(object);
    // Entities and devices exist but carry no strings, which is reported differently from a
    // reference that is not known at all.
    if (it == state->endpoints.end())
        return state->entities.count(object) || state->devices.count(object) ? kVirtualMidiUnknownProperty
                                                                             : kVirtualMidiObjectNotFound;
    const EndpointInfo& info = it->second.info;
    // Any property other than Name or Manufacturer is answered with the model.
    const KString& text = property == MidiStringProperty::Name           ? info.name
                          : property == MidiStringProperty::Manufacturer ? info.manufacturer
                                                                         : info.model;
    // An empty text counts as a property the endpoint does not have, and value stays empty.
    if (text.isEmpty())
        return kVirtualMidiUnknownProperty;
    value = text;
    return 0;
}

// Entities and devices have ids, endpoints have none: asking an endpoint gives
// kVirtualMidiUnknownProperty, and the caller goes through EndpointGetEntity and EntityGetDevice.
int VirtualMidiService::ObjectGetUniqueId(MidiObjectRef object, std::int32_t& id)
{
    id = 0;
    std::lock_guard<std::mutex> lock(state->mutex);
    auto entity = state->entities.find(object);
    if (entity != state->entities.end())
    {
        id = entity->second.id;
        return 0;
    }
    auto device = state->devices.find(object);
    if (device != state->devices.end())
    {
        id = device->second;
        return 0;
    }
    return state->endpoints.count(object) ? kVirtualMidiUnknownProperty : kVirtualMidiObjectNotFound;
}

MidiEntityRef VirtualMidiService::EndpointGetEntity(MidiEndpointRef endpoint)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    auto it = state->endpoints.find(endpoint);
    // 0 means either an unknown endpoint or one without an entity; the caller cannot tell which.
    return it == state->endpoints.end() ? 0 : it->second.entity;
}

MidiDeviceRef VirtualMidiService::EntityGetDevice(MidiEntityRef entity)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    auto it = state->entities.find(entity);
    return it == state->entities.end() ? 0 : it->second.device;
}

int VirtualMidiService::InputPortCreate(MidiClientRef client, const KString& name, MidiReadProc readProc,
                                        void* readRefCon, MidiPortRef* port)
{
    (void)name;
    if (port == nullptr)
        return kVirtualMidiInvalidPort;
    *port = 0;
    std::lock_guard<std::mutex> lock(state->mutex);
    if (int code = state->takeFailure(Operation::InputPortCreate))
        return code;
    if (state->clients.count(client) == 0)
        return kVirtualMidiInvalidClient;
    Port p;
    p.isInput = true;
    p.client = client;
    p.readProc = readProc;
    p.readRefCon = readRefCon;
    *port = state->newRef();
    state->ports[*port] = std::move(p);
    return 0;
}

int VirtualMidiService::PortConnectSource(MidiPortRef port, MidiEndpointRef source, void* connRefCon)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    if (int code = state->takeFailure(Operation::PortConnectSource))
        return code;
    auto p = state->ports.find(port);
    if (p == state->ports.end() || !p->second.isInput)
        return kVirtualMidiInvalidPort;
    auto endpoint = state->endpoints.find(source);
    if (endpoint == state->endpoints.end())
        return kVirtualMidiUnknownEndpoint;
    if (!endpoint->second.isSource)
        return kVirtualMidiWrongEndpointType;
    // Connecting a source again replaces its refCon and adds no second connection, so each list
    // still arrives once.
    auto connection = findConnection(p->second, source);
    if (connection != p->second.connections.end())
        connection->refCon = connRefCon;
    else
        p->second.connections.push_back(Connection{source, connRefCon});
    return 0;
}

int VirtualMidiService::PortDisconnectSource(MidiPortRef port, MidiEndpointRef source)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    auto p = state->ports.find(port);
    if (p == state->ports.end() || !p->second.isInput)
        return kVirtualMidiInvalidPort;
    auto connection = findConnection(p->second, source);
    if (connection == p->second.connections.end())
        return kVirtualMidiNoConnection;
    p->second.connections.erase(connection);
    // After this returns on another thread, the caller may free what the routine used for this
    // source. As busyPort names just the port, it may also wait out a call made for another
    // source.
    state->waitUntilNotBusy(lock, port);
    return 0;
}

int VirtualMidiService::PortDispose(MidiPortRef port)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    // Erased before the wait, so the delivery thread finds no port to call for later jobs.
    if (state->ports.erase(port) == 0)
        return kVirtualMidiInvalidPort;
    state->waitUntilNotBusy(lock, port);
    return 0;
}

int VirtualMidiService::OutputPortCreate(MidiClientRef client, const KString& name, MidiPortRef* port)
{
    (void)name;
    if (port == nullptr)
        return kVirtualMidiInvalidPort;
    *port = 0;
    std::lock_guard<std::mutex> lock(state->mutex);
    if (int code = state->takeFailure(Operation::OutputPortCreate))
        return code;
    if (state->clients.count(client) == 0)
        return kVirtualMidiInvalidClient;
    // isInput keeps its default of false, which is what makes this an output port.
    Port p;
    p.client = client;
    *port = state->newRef();
    state->ports[*port] = std::move(p);
    return 0;
}

int VirtualMidiService::PortConnectDestination(MidiPortRef port, MidiEndpointRef destination)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    if (int code = state->takeFailure(Operation::PortConnectDestination))
        return code;
    Port* output = nullptr;
    if (int code = state->findOutputTarget(port, destination, output))
        return code;
    // Connecting again changes nothing, so lastDue survives and packets still pending stay
    // pending.
    if (findConnection(*output, destination) == output->connections.end())
        output->connections.push_back(Connection{destination, nullptr});
    return 0;
}

int VirtualMidiService::PortDisconnectDestination(MidiPortRef port, MidiEndpointRef destination)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    auto p = state->ports.find(port);
    if (p == state->ports.end() || p->second.isInput)
        return kVirtualMidiInvalidPort;
    auto connection = findConnection(p->second, destination);
    if (connection == p->second.connections.end())
        return kVirtualMidiNoConnection;
    // There is nothing to wait for, as output ports have no read routine. DeliveryState then
    // answers kVirtualMidiNoConnection, not pending.
    p->second.connections.erase(connection);
    return 0;
}

// Records each packet, notes when the last one is due and hands a copy to the loopback source if
// there is one. A rejected call records nothing and uses up no send number.
int VirtualMidiService::Send(MidiPortRef port, MidiEndpointRef destination, const MidiPacketList* list)
{
    if (list == nullptr)
        return kVirtualMidiObjectNotFound;
    std::lock_guard<std::mutex> lock(state->mutex);
    if (int code = state->takeFailure(Operation::Send))
        return code;
    Port* output = nullptr;
    if (int code = state->findOutputTarget(port, destination, output))
        return code;
    auto connection = findConnection(*output, destination);
    if (connection == output->connections.end())
        return kVirtualMidiNoConnection;
    const Endpoint& target = state->endpoints.at(destination);

    // One number for the whole list: three packets in one call give three records with the same
    // sendNumber.
    const int sendNumber = ++state->sendCount;
    const MidiPacket* packet = &list->packet[0];
    for (std::uint32_t i = 0; i < list->numPackets; i++)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(packet) + kMidiPacketHeaderSize;
        state->sent.push_back(SentPacket{destination, packet->timeStamp,
                                         std::vector<unsigned char>(bytes, bytes + packet->length), false,
                                         sendNumber});
        state->recordBytes(bytes, packet->length);
        // By value: the packets of a list are packed, so the field may be misaligned, and
        // std::max would bind a reference to it.
        const MidiTimeStamp due = packet->timeStamp;
        // Keeps the maximum because stamps need not rise: 500 followed by 300 leaves 500. A stamp
        // of 0 never raises it.
        connection->lastDue = std::max(connection->lastDue, due);
        packet = MidiPacketNext(packet);
    }
    if (state->record != nullptr)
        std::fflush(state->record);

    if (target.loopbackSource != 0)
    {
        // The list is copied because the caller may reuse its own after this returns. It is queued
        // at once whatever its stamps say; a future stamp travels with the data and does not delay
        // it.
        Job job;
        job.source = target.loopbackSource;
        const auto* begin = reinterpret_cast<const unsigned char*>(list);
        job.list.assign(begin, begin + MidiPacketListSize(list));
        // Packets due at once arrive stamped with the time they were sent.
        auto* copy = reinterpret_cast<MidiPacketList*>(job.list.data());
        MidiPacket* q = &copy->packet[0];
        // Only the copy is restamped; the records made above keep the 0 that was sent.
        for (std::uint32_t i = 0; i < copy->numPackets; i++, q = MidiPacketNext(q))
            if (q->timeStamp == 0)
                q->timeStamp = state->now();
        state->queue(std::move(job));
    }
    return 0;
}

int VirtualMidiService::DeliveryState(MidiPortRef port, MidiEndpointRef destination)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    auto p = state->ports.find(port);
    if (p == state->ports.end() || p->second.isInput)
        return kVirtualMidiInvalidPort;
    auto connection = findConnection(p->second, destination);
    if (connection == p->second.connections.end())
        return kVirtualMidiNoConnection;
    // With a latest stamp of 1000 this is pending at 999 and done at 1000. Before anything is sent
    // lastDue is 0, so the answer is 0.
    return state->now() < connection->lastDue ? kMidiDeliveryPending : 0;
}

// Takes no port, so no connection is needed and DeliveryState is not affected. The request must
// stay alive until it is completed, since its pointer is what gets queued or held.
int VirtualMidiService::SendSysex(MidiSysexSendRequest* request)
{
    if (request == nullptr)
        return kVirtualMidiObjectNotFound;
    std::lock_guard<std::mutex> lock(state->mutex);
    if (int code = state->takeFailure(Operation::SendSysex))
        return code;
    auto endpoint = state->endpoints.find(request->destination);
    if (endpoint == state->endpoints.end())
        return kVirtualMidiUnknownEndpoint;
    if (endpoint->second.isSource)
        return kVirtualMidiWrongEndpointType;

    // Read once, so the record and the loopback copy carry the same stamp.
    const MidiTimeStamp now = state->now();
    std::vector<unsigned char> bytes(request->data, request->data + request->bytesToSend);
    state->recordBytes(bytes.data(), bytes.size());
    if (state->record != nullptr)
        std::fflush(state->record);
    // Queued before the completion, so the receiving ports get the data before the sender hears
    // that it is done. Long data may arrive as several packets, though it is recorded as one.
    if (endpoint->second.loopbackSource != 0)
    {
        Job job;
        job.source = endpoint->second.loopbackSource;
        job.list = makePacketList(now, bytes);
        state->queue(std::move(job));
    }
    // Gives bytes away, so it has to follow the file write and the loopback copy, which still read
    // them.
    state->sent.push_back(SentPacket{request->destination, now, std::move(bytes), true, ++state->sendCount});

    if (state->sysexCompletes)
    {
        Job job;
        job.request = request;
        state->queue(std::move(job));
    }
    else
    {
        state->heldSysex.push_back(request);
    }
    return 0;
}

MidiTimeStamp VirtualMidiService::GetCurrentHostTime()
{
    return state->now();
}

MidiTimeStamp VirtualMidiService::ConvertNanosToHostTime(std::uint64_t nanos)
{
    // Host time counts nanoseconds in this service, so the value passes through unchanged.
    return nanos;
}

} // namespace Vn
