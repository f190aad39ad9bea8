#include "service/TimedConnect.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "base/ConnectWait_win.h"
#include "base/SocketsLibrary.h"

namespace {

struct AddressList {
    ADDRINFOW* list = nullptr;
    ~AddressList()
    {
        if (list)
            ::FreeAddrInfoW(list);
    }
};

// Host names are narrow UTF-8 texts in this program; the resolver's wide
// entry point takes them whatever the ANSI code page is.
std::wstring Wide(const char* text)
{
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

}  // namespace

TimedConnectResult TimedConnect(const char* host, int port, std::chrono::steady_clock::time_point deadline)
{
    TimedConnectResult result;
    if (const int started = StartSocketsForProcess(); started != 0) {
        result.Error = "cannot start Windows Sockets: " + SocketErrorText(started);
        return result;
    }
    ADDRINFOW hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    AddressList addresses;
    const std::wstring name = Wide(host ? host : "");
    const std::wstring service = std::to_wstring(port);
    const int found = name.empty() ? WSAHOST_NOT_FOUND
                                   : ::GetAddrInfoW(name.c_str(), service.c_str(), &hints, &addresses.list);
    if (found != 0) {
        result.Error = "cannot resolve the host name: " + SocketErrorText(found);
        return result;
    }
    for (const ADDRINFOW* a = addresses.list; a; a = a->ai_next) {
        // Not inherited by child processes (as SOCK_CLOEXEC on Unix).
        SocketHandle s(::WSASocketW(a->ai_family, SOCK_STREAM, a->ai_protocol, nullptr, 0,
                                    WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
        if (!s) {
            result.Error = "cannot create a socket: " + SocketErrorText(::WSAGetLastError());
            continue;
        }
        u_long nonBlocking = 1;
        ::ioctlsocket(s.get(), FIONBIO, &nonBlocking);
        // The request goes out in one piece; a second piece must not wait
        // for the acknowledgement of the first.
        const BOOL on = TRUE;
        ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        int error = 0;
        if (::connect(s.get(), a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            error = ::WSAGetLastError();
            if (error == WSAEWOULDBLOCK) {
                const ConnectWaitResult waited = WaitForConnect(s.get(), deadline);
                if (waited.TimedOut) {
                    result.TimedOut = true;
                    result.Error = "connect timed out";
                    return result;  // the limit is spent for every address
                }
                error = waited.Error;
            }
        }
        if (error == 0) {
            result.Socket = s.release();
            result.Error.clear();
            return result;
        }
        result.Error = "connect failed: " + SocketErrorText(error);
    }
    return result;
}
