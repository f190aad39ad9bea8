#pragma once
// The version check's TCP connection (VersionCheckSocket.cpp, over the
// system's own calls of VersionCheckSocketCalls.h). The check itself
// (VersionCheck.cpp) only sees these three steps.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/SocketHandle.h"

// A TCP connection to a name or dotted IPv4 address and a port, within the
// connect time-out. Logs " Invalid socket address..." when no socket can be
// made and "Host address invalid..." when the name is not found; an empty
// handle then, and when the connection fails.
SocketHandle ConnectTo(const std::string& name, int port);

// Sends all of bytes; false when the connection fails.
bool SendAll(const SocketHandle& socket, std::string_view bytes);

// The next piece of the reply, waiting no longer than the silence time-out
// or the deadline of the whole exchange: the number of bytes received, 0
// when the server closed the connection, -1 on an error or when time ran out.
long ReceivePiece(const SocketHandle& socket, char* into, std::size_t size,
                  std::chrono::steady_clock::time_point deadline);
