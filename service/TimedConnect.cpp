/*
 * Opens a TCP connection to the first of a name's resolved addresses that accepts one, all under a
 * single deadline: start the sockets library, resolve, then open and connect a socket per address
 * through the per-OS calls. A timeout ends the walk at once, while a socket or connect failure
 * records its reason and tries the next address.
 */
#include "service/TimedConnect.h"

#include "base/SocketsLibrary.h"
#include "service/TimedConnectCalls.h"

TimedConnectResult TimedConnect(const char* host, int port, std::chrono::steady_clock::time_point deadline)
{
    TimedConnectResult result;
    // Only Windows has a library to start.
    if (const int started = StartSocketsForProcess(); started != 0) {
        result.Error = "cannot start Windows Sockets: " + SocketErrorText(started);
        return result;
    }
    const ResolvedAddresses resolved = ResolveForConnect(host, port);
    if (!resolved.Error.empty()) {
        result.Error = "cannot resolve the host name: " + resolved.Error;
        return result;
    }
    // With no addresses and no resolver error, the result has neither a socket nor an error text.
    for (const ConnectAddress& address : resolved.Addresses) {
        SocketHandle s = OpenConnectSocket(address);
        if (!s) {
            result.Error = "cannot create a socket: " + SocketErrorText(LastSocketError());
            continue;
        }
        const ConnectOutcome connected = ConnectBefore(s.get(), address, deadline);
        if (connected.TimedOut) {
            result.TimedOut = true;
            result.Error = "connect timed out";
            return result;  // the limit is spent for every address
        }
        if (connected.Error == 0) {
            // release() hands ownership to the caller so the handle does not close it; Error is
            // cleared because an earlier address may have set it.
            result.Socket = s.release();
            result.Error.clear();
            return result;
        }
        result.Error = "connect failed: " + SocketErrorText(connected.Error);
    }
    return result;
}
