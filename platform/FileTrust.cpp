/*
 * Gives OpenTrustedFile's reason text alone, and stores the test hook that OpenTrustedFile runs,
 * guarded by one lock, after a file passes its checks.
 */
#include "platform/FileTrust.h"

#include <mutex>

#include "platform/FileTrustHook.h"

namespace fs = std::filesystem;

namespace {

std::mutex g_hookLock;
std::function<void(const fs::path&)> g_afterCheck;  // under g_hookLock

}  // namespace

std::string UntrustedReason(const fs::path& file, TrustScope scope)
{
    return OpenTrustedFile(file, scope).why;
}

void SetAfterTrustCheckHook(std::function<void(const fs::path&)> hook)
{
    std::lock_guard guard(g_hookLock);
    g_afterCheck = std::move(hook);
}

void RunAfterTrustCheckHook(const fs::path& file)
{
    // The lock is held while the hook runs, so setting another hook waits until it returns.
    std::lock_guard guard(g_hookLock);
    if (g_afterCheck)
        g_afterCheck(file);
}
