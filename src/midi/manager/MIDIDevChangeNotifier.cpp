#include "MIDIDevChangeNotifier.h"

#include "MidiManager.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Vn
{

namespace
{

constexpr int kQuietPeriodMs = 600;
constexpr int kPollIntervalMs = 10000;
// How long the destructor waits for a queued OnMessageQueueCreated when the queue thread keeps
// running for other listeners (it is the first item queued for the handle, so it comes quickly).
constexpr int kQueueStartWaitMs = 3000;

} // namespace

struct MIDIDevChangeNotifier::QueueStart
{
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    void finish()
    {
        std::lock_guard<std::mutex> guard(mutex);
        done = true;
        cv.notify_all();
    }
};

MIDIDevChangeNotifier::MIDIDevChangeNotifier()
    : queueHandle(nullptr), polling(0), registered(false), timer(nullptr),
      queueStart(std::make_shared<QueueStart>()), stopping(0), watchedClient(0)
{
}

MIDIDevChangeNotifier::~MIDIDevChangeNotifier()
{
    stopping.store(1);
    if (queueHandle != nullptr)
    {
        // Drops the descriptor watch (waiting for a dispatch that runs right now) and, for the
        // last handle, stops the queue thread before returning.
        DetachQueueListener(queueHandle);
        queueHandle = nullptr;
        bool threadRuns = false;
        {
            KLockGuard guard(g_KMsgQueueThreadLock);
            threadRuns = g_KMsgQueueThread != nullptr;
        }
        if (threadRuns)
        {
            // Other listeners keep the thread alive, so our OnMessageQueueCreated is still
            // delivered if it has not been yet: this object must outlive that call.
            std::shared_ptr<QueueStart> start = queueStart;
            std::unique_lock<std::mutex> lock(start->mutex);
            start->cv.wait_for(lock, std::chrono::milliseconds(kQueueStartWaitMs),
                               [&] { return start->done; });
        }
    }
    if (TTimer* t = timer.exchange(nullptr))
    {
        t->SetEnabled(0);
        delete t;
    }
}

int MIDIDevChangeNotifier::registerNotification()
{
    if (registered)
        return 1;
    // The handle is stored before the queue thread can call OnMessageQueueCreated with it, since
    // AttachQueueListener only queues that call.
    queueHandle = AttachQueueListener(this, KString("MIDIDevChangeMsgQueue"));
    registered = queueHandle != nullptr;
    if (!registered)
    {
        polling = 1;
        aSyncRefresh();
    }
    return registered ? 1 : 0;
}

void MIDIDevChangeNotifier::OnMessageQueueCreated(void* handle)
{
    // Keeps the handshake alive past the point where the destructor may free this object.
    std::shared_ptr<QueueStart> start = queueStart;
    MidiPortChangeSource* source = MidiManager::GetPortChangeSource();
    if (!stopping.load())
    {
        MidiClientHandle client = 0;
        const int status = source != nullptr
                               ? source->CreateClient(KString("ORVIK'S MIDI LISTENER"), 1, &client)
                               : -1;
        if (status == 0 && client != 0)
        {
            if (MidiManager::IsInstanceAllocated())
                MidiManager::instance()->notifyClient = client;
            // A client whose notifications cannot be watched here would never report a change:
            // that is the same as having no client, so it polls.
            const int fd = source->ChangeDescriptor(client);
            if (fd >= 0 && KMsgQueue_WatchDescriptor(handle, fd))
                watchedClient = client;
            else
            {
                polling = 1;
                aSyncRefresh();
            }
        }
        else
        {
            polling = 1;
            aSyncRefresh();
        }
    }
    start->finish();
}

void MIDIDevChangeNotifier::OnWindowMessage(void* /*queueHandle*/, unsigned int /*message*/, unsigned int /*param1*/,
                                            unsigned int /*param2*/, int& /*result*/)
{
}

void MIDIDevChangeNotifier::OnDescriptorReady(void* /*queueHandle*/, int /*fd*/)
{
    MidiPortChangeSource* source = MidiManager::GetPortChangeSource();
    if (watchedClient != 0 && source != nullptr)
        source->DispatchChanges(watchedClient, Callback, nullptr);
}

void MIDIDevChangeNotifier::Callback(MidiPortChange change, void* /*refCon*/)
{
    if (change != MidiPortChange::Added && change != MidiPortChange::Removed)
        return;
    if (!MidiManager::IsInstanceAllocated())
        return;
    MIDIDevChangeNotifier* notifier = MidiManager::instance()->notifier;
    if (notifier != nullptr)
        notifier->aSyncRefresh();
}

void MIDIDevChangeNotifier::aSyncRefresh()
{
    TTimer* t = timer.load();
    if (t == nullptr)
    {
        t = CreateTimer(this, KString(polling ? "MIDIDevChange Poller" : "MIDIDevChange async"));
        timer.store(t);
    }
    t->SetInterval(polling ? kPollIntervalMs : kQuietPeriodMs);
    t->SetEnabled(1);
}

void MIDIDevChangeNotifier::OnTimer()
{
    TTimer* t = timer.load();
    if (!polling && t != nullptr)
        t->SetEnabled(0);
    if (!MidiManager::IsInstanceAllocated())
        return;
    MidiManager* manager = MidiManager::instance();
    if (manager->IsSuspended())
        return;
    manager->RefreshDevList(polling ? MidiRefresh::IfChanged : MidiRefresh::Forced,
                            MidiRefreshNotice::TellListeners);
}

} // namespace Vn
