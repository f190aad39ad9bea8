/*
 * Maps each fuzz target's name to the function that runs one input on it, so a caller can pick a
 * target by name.
 */
#include "fuzz/FuzzTargets.h"

#include "fuzz/P11KitConfigTarget.h"
#include "fuzz/ProviderRegistryTarget.h"
#include "fuzz/ReplyTextTarget.h"
#include "fuzz/ServiceReplyTarget.h"
#include "fuzz/SimHttpTarget.h"
#include "fuzz/SimRequestTarget.h"
#include "fuzz/VersionReplyTarget.h"

const FuzzTarget FuzzTargetList[7] = {
    {"reply_text", RunReplyTextInput},
    {"service_reply", RunServiceReplyInput},
    {"version_reply", RunVersionReplyInput},
    {"provider_registry", RunProviderRegistryInput},
    {"p11kit_config", RunP11KitConfigInput},
    {"sim_request", RunSimRequestInput},
    {"sim_http", RunSimHttpInput},
};

// The lookup is a linear scan of the table, and the first entry whose name equals name is
// returned. The comparison is by content, so name need not be null-terminated.
const FuzzTarget* FindFuzzTarget(std::string_view name)
{
    for (const FuzzTarget& target : FuzzTargetList)
        if (name == target.Name)
            return &target;
    return nullptr;
}
