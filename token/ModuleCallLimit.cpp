#include "token/ModuleCallLimit.h"

#include <map>
#include <thread>
#include <vector>

#include "platform/ModuleIdentity.h"

namespace {

constexpr std::chrono::milliseconds DefaultLimit{20000};

std::atomic<long long> g_limitMs{DefaultLimit.count()};
// Process-wide by nature: a loaded module stays loaded until the process
// ends, and a call stuck in it holds it whichever listing, check or download
// made that call.
std::mutex g_stuckLock;
std::map<std::filesystem::path, std::string> g_stuck;  // resolved module -> call

// One kept thread: it waits for a job, runs it, and offers itself again.
struct LimitedThread {
    std::mutex lock;
    std::condition_variable wake;
    std::function<void()> job, report;  // empty while it waits
};

// Idle threads wait here until the process ends: never destroyed, since
// they still wait on it while static objects go.
struct IdleThreads {
    std::mutex lock;
    std::vector<std::shared_ptr<LimitedThread>> idle;
};
IdleThreads& Idle()
{
    static auto* idle = new IdleThreads;
    return *idle;
}

// More idle threads than this end instead of waiting.
constexpr std::size_t MaxIdleThreads = 2;

void ServeJobs(const std::shared_ptr<LimitedThread>& self)
{
    for (;;) {
        std::function<void()> job, report;
        {
            std::unique_lock guard(self->lock);
            self->wake.wait(guard, [&] { return static_cast<bool>(self->job); });
            job = std::move(self->job);
            report = std::move(self->report);
            self->job = nullptr;
            self->report = nullptr;
        }
        job();
        job = nullptr;  // what the job holds goes before the thread is offered again
        bool offered = false;
        {
            std::lock_guard guard(Idle().lock);
            if (Idle().idle.size() < MaxIdleThreads) {
                Idle().idle.push_back(self);
                offered = true;
            }
        }
        // A new job may be waiting by now: it runs when this loop comes round.
        report();
        report = nullptr;
        if (!offered)
            return;
    }
}

}  // namespace

void RunOnLimitedThread(std::function<void()> job, std::function<void()> report)
{
    std::shared_ptr<LimitedThread> thread;
    {
        std::lock_guard guard(Idle().lock);
        if (!Idle().idle.empty()) {
            thread = std::move(Idle().idle.back());
            Idle().idle.pop_back();
        }
    }
    if (!thread) {
        thread = std::make_shared<LimitedThread>();
        std::thread([thread] { ServeJobs(thread); }).detach();
    }
    {
        std::lock_guard guard(thread->lock);
        thread->job = std::move(job);
        thread->report = std::move(report);
    }
    thread->wake.notify_one();
}

std::chrono::milliseconds ModuleCallLimit()
{
    return std::chrono::milliseconds(g_limitMs.load());
}

void SetModuleCallLimit(std::chrono::milliseconds limit)
{
    g_limitMs = limit.count() > 0 ? limit.count() : DefaultLimit.count();
}

std::string ModuleCallLimitText()
{
    const long long ms = g_limitMs.load();
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return std::to_string(ms) + " ms";
}

std::optional<std::string> StuckCall(const std::wstring& modulePath)
{
    {
        // Usually no module is stuck: no need to resolve the path.
        std::lock_guard guard(g_stuckLock);
        if (g_stuck.empty())
            return std::nullopt;
    }
    const auto resolved = ResolvedModulePath(modulePath);
    std::lock_guard guard(g_stuckLock);
    auto found = g_stuck.find(resolved);
    if (found == g_stuck.end())
        return std::nullopt;
    return found->second;
}

void MarkModuleStuck(const std::wstring& modulePath, const std::string& call)
{
    const auto resolved = ResolvedModulePath(modulePath);
    std::lock_guard guard(g_stuckLock);
    g_stuck[resolved] = call;
}

void ClearModuleStuck(const std::wstring& modulePath)
{
    const auto resolved = ResolvedModulePath(modulePath);
    std::lock_guard guard(g_stuckLock);
    g_stuck.erase(resolved);
}
