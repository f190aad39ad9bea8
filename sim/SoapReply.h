#pragma once
// Writes replies the way the service's WCF basicHttpBinding endpoint does:
// SOAP 1.1 envelope with prefix s, the response element in the service's
// default namespace, the WebServiceReturn members with prefix a (or the
// style's), i for the
// schema-instance namespace (i:nil for absent values, i:type on the
// polymorphic value) and WSEntity records with prefix b.
#include "sim/Records.h"
#include "sim/ReplyStyle.h"

#include <optional>
#include <string>

namespace sim {

struct ServiceReturn {
    std::optional<std::string> ErrorMessage;  // nil when absent
    std::string ReturnStatus;                 // "Success" or "Failure"
    // WebServiceReturnValue: nil, a string, or the DCApplication of a record.
    // The record is a copy: the reply is written after the authority's lock is
    // released, and a reset may replace the records meanwhile.
    std::optional<std::string> StringValue;
    std::optional<ApplicationRecord> Application;
    // The string value is an issued signing certificate (Base64 of DER),
    // written in the form the reply style names.
    bool ValueIsCertificate = false;

    static ServiceReturn Success() { return {std::nullopt, "Success", std::nullopt, std::nullopt}; }
    static ServiceReturn Failure(std::string message)
    {
        return {std::move(message), "Failure", std::nullopt, std::nullopt};
    }
};

std::string WriteReply(const std::string& operation, const ServiceReturn& result, const ReplyStyle& style = {});

// A SOAP 1.1 fault (sent with HTTP status 500). code is a qualified name:
// "s:Client" or "s:Server" in the envelope namespace, or "a:<name>" with
// codeNamespace bound to the prefix a.
std::string WriteFault(const std::string& code, const std::string& reason, const std::string& codeNamespace = "");

}  // namespace sim
