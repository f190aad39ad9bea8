/*
 * Windows forms of the connect calls: the UTF-8 host name is widened for GetAddrInfoW, WSASocketW
 * makes a non-inheritable socket that is then switched to non-blocking, and a pending connect is
 * handed with the deadline to WaitForConnect.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "base/ConnectWait_win.h"
#include "service/TimedConnectCalls.h"

namespace {

// Host names are narrow UTF-8 texts in this program; the resolver's wide
// entry point takes them whatever the ANSI code page is.
std::wstring Wide(const char* text)
{
    // With input length -1 and no buffer, the call returns the length needed including the
    // terminator; 0 means conversion failed and an empty text is returned.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    // Drops the terminator the count included: "ab" gives length 3 and a wide text of 2
    // characters.
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

}  // namespace

ResolvedAddresses ResolveForConnect(const char* host, int port)
{
    const std::wstring name = Wide(host ? host : "");
    const std::wstring service = std::to_wstring(port);
    const ADDRINFOW hints = ConnectHints<ADDRINFOW>();
    ADDRINFOW* list = nullptr;
    // An empty name (null host, empty or unconvertible text) is reported as WSAHOST_NOT_FOUND
    // without calling the resolver.
    const int found = name.empty() ? WSAHOST_NOT_FOUND : ::GetAddrInfoW(name.c_str(), service.c_str(), &hints, &list);
    if (found != 0)
        return {{}, {}, SocketErrorText(found)};
    return TakeAddressList(list, &::FreeAddrInfoW);
}

SocketHandle OpenConnectSocket(const ConnectAddress& address)
{
    // Not inherited by child processes (as SOCK_CLOEXEC on Unix).
    SocketHandle s(::WSASocketW(address.Family, SOCK_STREAM, address.Protocol, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (s) {
        u_long nonBlocking = 1;
        ::ioctlsocket(s.get(), FIONBIO, &nonBlocking);
        const BOOL on = TRUE;
        ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    }
    return s;
}

ConnectOutcome ConnectBefore(NativeSocket socket, const ConnectAddress& address,
                             std::chrono::steady_clock::time_point deadline)
{
    if (::connect(socket, address.Address, static_cast<int>(address.Length)) == 0)
        return {};
    // WSAEWOULDBLOCK is Winsock's sign that a non-blocking connect is under way; any other code is
    // a failure returned at once.
    if (const int error = ::WSAGetLastError(); error != WSAEWOULDBLOCK)
        return {error, false};
    const ConnectWaitResult waited = WaitForConnect(socket, deadline);
    return {waited.Error, waited.TimedOut};
}
