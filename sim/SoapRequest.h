#pragma once
// Reads a request envelope of the service. Prefixes are whatever the sender
// chose; what counts is the namespace each one is bound to.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// One DNINFOREMARKS item, its members by element name (nil members absent).
using RemarkItem = std::map<std::string, std::string>;

struct SoapRequest {
    std::string Operation;                         // local name of the body element
    std::map<std::string, std::string> Values;     // simple children present and not nil
    std::optional<std::vector<RemarkItem>> Remarks;  // objDNINFOREMARKS, when present

    std::optional<std::string> Value(const std::string& name) const;
};

struct ParseResult {
    std::optional<SoapRequest> Request;
    std::string Error;  // why the body is not a request of this service
};

ParseResult ParseSoapRequest(const std::string& body);

}  // namespace sim
