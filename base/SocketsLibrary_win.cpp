#include "base/SocketsLibrary.h"

#include <winsock2.h>

SocketsLibrary::SocketsLibrary()
{
    WSADATA data {};
    error_ = ::WSAStartup(MAKEWORD(2, 2), &data);
}

SocketsLibrary::~SocketsLibrary()
{
    if (error_ == 0)
        ::WSACleanup();
}

int StartSocketsForProcess()
{
    // Never cleaned up: the process-wide service proxy may still close its
    // socket while static objects are destroyed at exit.
    static const int error = [] {
        WSADATA data {};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return error;
}
