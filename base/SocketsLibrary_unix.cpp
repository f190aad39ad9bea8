/*
 * Unix has no sockets library to start, so these do nothing and report 0.
 */
#include "base/SocketsLibrary.h"

SocketsLibrary::SocketsLibrary() = default;

SocketsLibrary::~SocketsLibrary() = default;

int StartSocketsForProcess()
{
    return 0;
}
