#pragma once
// Misbehaviour that tests ask the simulator for, per operation: a "Failure"
// status, a SOAP fault, a body that is not XML, a connection dropped before
// the body, an HTTP 500 page, a late answer, or a status text of their choice.
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sim {

enum class FaultMode { Failure, Fault, Garbage, Drop, Http500, Slow, Status };

struct Fault {
    FaultMode Mode = FaultMode::Failure;
    int Remaining = 1;        // answers still to spoil; -1 until cleared
    int DelayMs = 2000;       // Slow
    std::string Status;       // Status: the ReturnStatus text
    std::optional<std::string> Message;  // ErrorMessage / fault reason
};

std::optional<FaultMode> ParseFaultMode(const std::string& name);

class FaultPlan {
public:
    void Set(const std::string& operation, Fault fault);
    void Clear(const std::string& operation);
    void ClearAll();
    // The fault to apply to this call of the operation, if any; counts it.
    std::optional<Fault> Take(const std::string& operation);

private:
    std::mutex mutex_;
    std::map<std::string, Fault> faults_;
};

}  // namespace sim
