#include "BackgroundTasks.h"

#include "FileUtils.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace
{

struct Task
{
    std::thread thread;
    bool abandoned = false; // shutdown stopped waiting: never report
};

struct Registry
{
    std::mutex lock;
    std::condition_variable changed;
    std::list<std::shared_ptr<Task>> tasks; // still running and waited for by shutdown
    int running = 0;
};

// Made once and never destroyed: a detached thread may still finish while the program exits.
Registry& registry()
{
    static Registry* r = new Registry();
    return *r;
}

void runTask(std::shared_ptr<Task> task, std::string file, std::function<void(bool)> done)
{
    const bool ok = Vn::ExecuteFile(file.c_str()) == 1;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Posted under the lock: once shutdown has marked this task abandoned it cannot post, so no
    // report reaches a message manager that is being torn down.
    if (!task->abandoned && done)
        juce::MessageManager::callAsync([done = std::move(done), ok] { done(ok); });
    // Nothing joins a finished opener: it lets its own thread go (under the lock, so the creator
    // has stored the thread object by now) and leaves the list.
    if (task->thread.joinable())
        task->thread.detach();
    r.tasks.remove(task);
    --r.running;
    r.changed.notify_all();
}

} // namespace

bool openDocumentInBackground(const Vn::KString& file, std::function<void(bool ok)> done)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto task = std::make_shared<Task>();
    try
    {
        task->thread = std::thread(runTask, task, std::string(file.c_str()), std::move(done));
    }
    catch (const std::system_error&)
    {
        return false;
    }
    r.tasks.push_back(task);
    ++r.running;
    return true;
}

int BackgroundTasks::shutdown(int timeoutMs)
{
    Registry& r = registry();
    std::unique_lock<std::mutex> guard(r.lock);
    r.changed.wait_for(guard, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                       [&r] { return r.tasks.empty(); });
    const int left = static_cast<int>(r.tasks.size());
    for (const auto& task : r.tasks)
    {
        task->abandoned = true;
        task->thread.detach();
    }
    r.tasks.clear();
    return left;
}

int BackgroundTasks::running()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.running;
}
