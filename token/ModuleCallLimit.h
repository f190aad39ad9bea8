#pragma once
// A time limit on the calls that list and probe a vendor's module. A module
// may never return (a reader that hangs, a driver waiting on a device): its
// calls run on a thread of their own, and past the limit that thread is
// left to itself. The module is then "stuck": never called again and never
// unloaded while the stuck call may still be inside it, until that call
// returns.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// The limit per module (20 s); tests shorten it.
std::chrono::milliseconds ModuleCallLimit();
void SetModuleCallLimit(std::chrono::milliseconds limit);  // zero restores the default

// The limit in words, e.g. "20 seconds".
std::string ModuleCallLimitText();

// The call a module is stuck in ("C_Initialize"), by module path; nothing
// when no call of it is outstanding.
std::optional<std::string> StuckCall(const std::wstring& modulePath);
void MarkModuleStuck(const std::wstring& modulePath, const std::string& call);
void ClearModuleStuck(const std::wstring& modulePath);

// Runs job, then report, on a thread kept for limited work: an idle one when
// there is one, else a new one. Threads are reused because most modules
// answer at once; a thread whose job never ends is simply never idle again,
// and the others carry on. The thread offers itself again before report
// runs, so that whoever report wakes finds it idle.
void RunOnLimitedThread(std::function<void()> job, std::function<void()> report);

// Where a limited piece of work has got to: the module call it is in.
using CallProgress = std::atomic<const char*>;

// Runs work(progress) on a thread of its own (RunOnLimitedThread) and waits
// at most the limit.
// Returns its result (rethrowing what it threw), or nothing when it did not
// end in time; then onTimeout(call it was in) runs before this returns, and
// should the work end later, onLateResult(result) runs on its thread instead
// of handing the result back. The work must own everything it touches: it
// can outlive the caller.
template <class T>
std::optional<T> RunWithinLimit(std::function<T(CallProgress&)> work,
                                std::function<void(const std::string& call)> onTimeout,
                                std::function<void(T&)> onLateResult)
{
    struct State {
        std::mutex lock;
        std::condition_variable ended;
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
        bool abandoned = false;
        CallProgress progress{"loading the module"};
    };
    auto state = std::make_shared<State>();
    // Written by the job, read by the report, both on the same thread.
    auto outcome = std::make_shared<std::pair<std::optional<T>, std::exception_ptr>>();
    RunOnLimitedThread(
        [state, outcome, work = std::move(work)] {
            try {
                outcome->first.emplace(work(state->progress));
            } catch (...) {
                outcome->second = std::current_exception();  // handed to the caller, never out of this thread
            }
        },
        [state, outcome, onLateResult = std::move(onLateResult)] {
            std::unique_lock guard(state->lock);
            if (state->abandoned) {
                guard.unlock();
                if (outcome->first)
                    onLateResult(*outcome->first);
                return;
            }
            state->result = std::move(outcome->first);
            state->error = outcome->second;
            state->done = true;
            state->ended.notify_all();
        });

    std::unique_lock guard(state->lock);
    if (state->ended.wait_for(guard, ModuleCallLimit(), [&] { return state->done; })) {
        if (state->error)
            std::rethrow_exception(state->error);
        return std::move(state->result);
    }
    state->abandoned = true;
    // Under the lock: a late result cannot slip in between.
    onTimeout(state->progress.load());
    return std::nullopt;
}
