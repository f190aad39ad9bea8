/*
 * Windows socket ownership and errors: the checks tie NativeSocket to SOCKET, closesocket() ends a
 * socket, and error text comes from FormatMessageA.
 */
#include "base/SocketHandle.h"

#include <winsock2.h>
#include <windows.h>

#include <type_traits>

static_assert(std::is_same_v<NativeSocket, SOCKET>, "NativeSocket must be the system's SOCKET");
static_assert(InvalidNativeSocket == INVALID_SOCKET);

void SocketHandle::Close()
{
    if (socket_ != InvalidNativeSocket)
        ::closesocket(std::exchange(socket_, InvalidNativeSocket));
}

int LastSocketError()
{
    return ::WSAGetLastError();
}

std::string SocketErrorText(int error)
{
    // The English text where the system has it (log lines are read by
    // support), else the system's own language, else the number.
    std::string message;
    // US English first, then language 0, which lets the system search its own languages.
    for (const WORD language : {WORD(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), WORD(0)}) {
        char* text = nullptr;
        const DWORD length = ::FormatMessageA(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(error), language, reinterpret_cast<char*>(&text), 0, nullptr);
        if (length != 0 && text)
            message.assign(text, length);
        if (text)
            ::LocalFree(text);
        // System messages end in a line break, which is trimmed along with trailing spaces; a
        // message made only of these counts as none.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
            message.pop_back();
        if (!message.empty())
            break;
    }
    return message.empty() ? "socket error " + std::to_string(error) : message;
}
