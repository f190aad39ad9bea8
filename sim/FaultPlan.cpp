/*
 * Keeps a table of faults by operation name under one mutex. Set replaces an operation's entry,
 * Clear and ClearAll drop entries, and Take hands out a copy for one call while counting it down.
 */
#include "sim/FaultPlan.h"

namespace sim {

std::optional<FaultMode> ParseFaultMode(const std::string& name)
{
    static const std::map<std::string, FaultMode> modes = {
        {"failure", FaultMode::Failure}, {"fault", FaultMode::Fault},     {"garbage", FaultMode::Garbage},
        {"drop", FaultMode::Drop},       {"http500", FaultMode::Http500}, {"slow", FaultMode::Slow},
        {"status", FaultMode::Status}};
    // Names match exactly, so "Drop" or "HTTP500" give nothing.
    auto it = modes.find(name);
    if (it == modes.end())
        return std::nullopt;
    return it->second;
}

void FaultPlan::Set(const std::string& operation, Fault fault)
{
    std::lock_guard lock(mutex_);
    faults_[operation] = std::move(fault);
}

void FaultPlan::Clear(const std::string& operation)
{
    std::lock_guard lock(mutex_);
    faults_.erase(operation);
}

void FaultPlan::ClearAll()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<Fault> FaultPlan::Take(const std::string& operation)
{
    std::lock_guard lock(mutex_);
    auto it = faults_.find(operation);
    if (it == faults_.end())
        return std::nullopt;
    Fault f = it->second;
    // With Remaining 2, two calls are spoiled and the second erases the entry. A count of zero or
    // below never counts down, so that fault stays until cleared. The copy returned carries the
    // count from before this call.
    if (it->second.Remaining > 0 && --it->second.Remaining == 0)
        faults_.erase(it);
    return f;
}

}  // namespace sim
