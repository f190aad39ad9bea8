#pragma once
// The applications the simulated authority knows: built-in demo records and
// those of an optional data file.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct ApplicationRecord {
    std::string Id;             // 5 to 9 digits, no leading zero
    std::string ChallengeCode;
    bool Downloaded = false;    // a certificate was already issued
    // Simple elements of the DCApplication reply, by element name; elements
    // not listed here are written as nil.
    std::map<std::string, std::string> Fields;
    // Elements outside the contract, written after the contract's own (the
    // way a newer service adds fields), in this order.
    std::vector<std::pair<std::string, std::string>> ExtraElements;

    std::string Field(const std::string& name) const;
    bool IsEncryption() const;
};

// Built-in demo applications (listed in sim/README.md).
std::vector<ApplicationRecord> DemoRecords();

// Reads a data file (format in sim/README.md). Throws std::runtime_error with
// the file name and line number on a malformed line or record.
std::vector<ApplicationRecord> LoadRecords(const std::string& path);

// Whether an application ID is of the accepted form.
bool IsValidApplicationId(const std::string& id);

// Whether a name is a simple (text, number or date) element of DCApplication.
bool IsSimpleDcField(const std::string& name);

}  // namespace sim
