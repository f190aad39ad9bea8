/*
 * Builds owner-only security attributes: it reads the process user's SID from the process token,
 * writes an SDDL string naming that SID as owner and only allowed entry, and converts it to a
 * descriptor held for the object's life. Any failed step leaves the descriptor empty and the
 * Windows error in error_.
 */
#include "base/OwnerOnlySecurity_win.h"

#include <sddl.h>

#include <string>
#include <vector>

#include "base/WinHandle_win.h"

namespace {

// The SID of the account this process runs as, in its "S-1-5-..." form.
std::wstring CurrentUserSid(DWORD& error)
{
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        error = ::GetLastError();
        return {};
    }
    const WinHandle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        error = ::GetLastError();
        return {};
    }
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        error = ::GetLastError();
        return {};
    }
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity()
{
    const std::wstring sid = CurrentUserSid(error_);
    if (sid.empty())
        return;
    // Owner: the user. DACL, protected (P): full access (FA) for the user alone.
    const std::wstring sddl = L"O:" + sid + L"D:P(A;;FA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                nullptr)) {
        error_ = ::GetLastError();
        return;
    }
    descriptor_.reset(descriptor);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor;
    attributes_.bInheritHandle = FALSE;
}
