#pragma once
// The socket calls both systems name alike (getaddrinfo, inet_pton,
// inet_ntop, gethostname, htons, sockaddr_in, the POLL* flags), from each
// system's own headers, for code that is the same on both. On Windows they
// need Windows Sockets started first (base/SocketsLibrary.h). Calls whose
// results or errors differ (send, recv, connect) have per-OS wrappers
// instead (base/SocketTransfer.h).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
