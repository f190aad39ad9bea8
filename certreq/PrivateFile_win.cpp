#include "certreq/PrivateFile.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include "base/OwnerOnlySecurity_win.h"
#include "base/WinHandle_win.h"

namespace {

std::wstring Widen(const std::string& utf8)
{
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

// "<what>: <the system's text for code>".
std::string ErrorText(const char* what, DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = std::string(what) + ": ";
    if (length == 0) {
        out += "system error " + std::to_string(code);
        return out;
    }
    std::wstring message(text, length);
    ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                                message.back() == L'.'))
        message.pop_back();
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), narrow.data(), size, nullptr,
                          nullptr);
    return out + narrow;
}

// A name beside the target that nobody is likely to use; the file is created
// new (CREATE_NEW), so a name that is taken only costs another try.
std::wstring TemporaryName(const std::wstring& target, unsigned attempt)
{
    static std::atomic<unsigned> counter {0};
    LARGE_INTEGER now {};
    ::QueryPerformanceCounter(&now);
    const unsigned long long mix = static_cast<unsigned long long>(now.QuadPart) ^
                                   (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32) ^
                                   (static_cast<unsigned long long>(counter++) << 20) ^ attempt;
    wchar_t suffix[24];
    ::swprintf(suffix, sizeof suffix / sizeof *suffix, L".%012llx", mix & 0xFFFFFFFFFFFFull);
    return target + suffix;
}

bool WriteWhole(HANDLE file, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr))
            return false;
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

// Reads the file from its start through the same handle and compares.
bool ReadBackMatches(HANDLE file, const std::vector<std::uint8_t>& expected, std::string& error)
{
    LARGE_INTEGER start {};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        error = ErrorText("Cannot read the file back", ::GetLastError());
        return false;
    }
    // One byte more than expected, to see a file that is longer.
    std::vector<std::uint8_t> actual(expected.size() + 1);
    std::size_t got = 0;
    while (got < actual.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(actual.size() - got, 1u << 20));
        DWORD read = 0;
        if (!::ReadFile(file, actual.data() + got, chunk, &read, nullptr)) {
            error = ErrorText("Cannot read the file back", ::GetLastError());
            return false;
        }
        if (read == 0)
            break;
        got += read;
    }
    actual.resize(got);
    if (actual != expected) {
        error = "The file read back differs from the certificate received";
        return false;
    }
    return true;
}

}  // namespace

bool ReplaceWithPrivateFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& why)
{
    const std::wstring target = Widen(path);
    if (target.empty()) {
        why = "The file name is not valid text";
        return false;
    }
    // Owner and DACL are the file's from its creation: no moment in which
    // another account could open it.
    OwnerOnlySecurity security;
    if (!security) {
        why = ErrorText("Cannot create the file", security.error());
        return false;
    }

    // A new file beside the target, so that the final move stays on one
    // volume and is a rename. CREATE_NEW never opens or follows anything
    // that is already there; no sharing, so nobody else opens it meanwhile.
    std::wstring temp;
    WinHandle file;
    DWORD createError = ERROR_FILE_EXISTS;
    for (unsigned attempt = 0; !file && createError == ERROR_FILE_EXISTS && attempt < 100; ++attempt) {
        temp = TemporaryName(target, attempt);
        file = OwnHandle(::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, security.get(), CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            createError = ::GetLastError();
        if (createError == ERROR_ALREADY_EXISTS)
            createError = ERROR_FILE_EXISTS;
    }
    if (!file) {
        why = ErrorText("Cannot create the file", createError);
        return false;
    }

    bool ok = WriteWhole(file.get(), bytes) && ::FlushFileBuffers(file.get());
    if (!ok)
        why = ErrorText("Cannot write the file", ::GetLastError());
    if (ok)
        ok = ReadBackMatches(file.get(), bytes, why);
    if (!::CloseHandle(file.release()) && ok) {
        why = ErrorText("Cannot write the file", ::GetLastError());
        ok = false;
    }
    // The move replaces a file at the target by this one (its DACL goes
    // with it); whatever was there is not written into. Write-through: the
    // move is on the disk when the call returns.
    if (ok && !::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        why = ErrorText("Cannot replace the file", ::GetLastError());
        ok = false;
    }
    if (!ok)
        ::DeleteFileW(temp.c_str());
    return ok;
}
