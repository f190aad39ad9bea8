#pragma once
// The replies the benchmarks feed the client, written by the authority
// simulator's own reply writer (so they have the size and shape of the
// service's: the FetchDNDetails reply of a demo application is about 5 KB).
#include <string>

#include "sim/Records.h"
#include "sim/SoapReply.h"

inline std::string FetchDnDetailsReplyBody()
{
    static const std::vector<sim::ApplicationRecord> records = sim::DemoRecords();
    for (const sim::ApplicationRecord& record : records) {
        if (!record.IsEncryption()) {
            sim::ServiceReturn result = sim::ServiceReturn::Success();
            result.Application = record;
            return sim::WriteReply("FetchDNDetails", result);
        }
    }
    return {};
}

inline std::string ValidateLoginReplyBody()
{
    return sim::WriteReply("ValidateLogin", sim::ServiceReturn::Success());
}
