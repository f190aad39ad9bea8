#pragma once
// The simulated authority: its applications, what happened to them, and the
// answers to the six operations. Thread-safe; one instance per server.
#include "sim/Records.h"
#include "sim/SoapReply.h"
#include "sim/SoapRequest.h"
#include "sim/TestCa.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct DownloadEvent {
    std::string CertificateType;  // "Signing" or "Encryption"
    std::string CspSelected;
    std::string IpAddress;
    std::string HostDetails;
    std::vector<std::string> FieldNames;  // FIELDNAME of every DNINFOREMARKS item
    std::string RejectedFlags;            // REJECTEDFLAG of every item, comma-separated
    std::string Subject;                  // subject of the issued certificate (one line)
};

struct RejectionEvent {
    std::string Remark;                    // REMARKS of the first item
    std::vector<std::string> FieldNames;
    std::string RejectedFlags;
};

struct ApplicationState {
    int Logins = 0;         // accepted ValidateLogin calls
    int Refusals = 0;       // calls answered "Failure" for this application
    int DnFetches = 0;
    int Confirmations = 0;
    std::vector<DownloadEvent> Downloads;
    std::vector<RejectionEvent> Rejections;
    std::string LoginCode;  // secure code of the last accepted login
    bool Downloaded = false;
    bool Rejected = false;
};

class Authority {
public:
    explicit Authority(std::vector<ApplicationRecord> records);

    // Answers one request (already parsed). Refusals are answers, not
    // exceptions; only resource exhaustion throws.
    ServiceReturn Answer(const SoapRequest& request);

    // Back to the state at start: records as loaded, no events.
    void Reset();

    std::string StateJson() const;
    std::string StateText() const;  // "key=value" lines, for the test fixture

    TestCa& Ca() { return ca_; }

private:
    struct Entry {
        ApplicationRecord Record;
        ApplicationState State;
    };

    ServiceReturn ValidateLogin(const SoapRequest& r);
    ServiceReturn FetchDNDetails(const SoapRequest& r);
    ServiceReturn DownloadCertificate(const SoapRequest& r);
    ServiceReturn SubscriberReject(const SoapRequest& r);
    ServiceReturn DownloadConfirmation(const SoapRequest& r);

    Entry* FindByText(const std::string& idText);
    Entry* FindByNumber(const std::optional<std::string>& number);
    ServiceReturn Refuse(Entry* e, const std::string& message);
    // Checks a later call against the application's accepted login.
    std::optional<ServiceReturn> CheckSession(Entry* e, const std::optional<std::string>& code);

    std::vector<ApplicationRecord> initial_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;  // by application ID text
    std::map<std::string, int> calls_;      // per operation
    int unknownRefusals_ = 0;
    TestCa ca_;
};

}  // namespace sim
