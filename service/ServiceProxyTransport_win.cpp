// Sending and receiving of the service transport on Windows: a non-blocking
// SOCKET, with WSAPoll() waits cut to what is left of the call's bound.
#include "service/ServiceProxy.h"

#include <winsock2.h>

#include <algorithm>
#include <climits>

#include "base/PollUntil.h"

int TavrinServiceProxy::TransportSocketFlags()
{
    return 0;  // a peer that hangs up gives an error here, never a signal
}

int TavrinServiceProxy::SendWithinBound(struct soap* soap, const char* data, size_t length)
{
    auto* self = static_cast<TavrinServiceProxy*>(soap->user);
    if (!self || !soap_valid_socket(soap->socket))
        return self && self->send_ ? self->send_(soap, data, length) : SOAP_EOF;
    // The socket does not block (the call has time bounds): send at once,
    // and wait only when the peer's window is full.
    while (length > 0) {
        const int piece = static_cast<int>(std::min<size_t>(length, INT_MAX));
        const int sent = ::send(soap->socket, data, piece, soap->socket_flags);
        if (sent > 0) {
            data += sent;
            length -= static_cast<size_t>(sent);
            continue;
        }
        const int error = sent < 0 ? ::WSAGetLastError() : 0;
        if (sent < 0 && error != WSAEWOULDBLOCK) {
            soap->errnum = error;
            return SOAP_EOF;
        }
        if (PollUntil(soap->socket, POLLOUT, self->deadline_) == 0) {
            soap->errnum = 0;  // the call's time is up
            return SOAP_EOF;
        }
    }
    return SOAP_OK;
}

size_t TavrinServiceProxy::ReceiveWithinBound(struct soap* soap, char* data, size_t length)
{
    auto* self = static_cast<TavrinServiceProxy*>(soap->user);
    if (!self || !self->receive_)
        return 0;
    if (!soap_valid_socket(soap->socket))
        return self->receive_(soap, data, length);
    soap->errnum = 0;
    for (;;) {
        // A peer that closed is reported as POLLHUP (and the receive then
        // gives 0), a reset as POLLERR (and the receive its error).
        const int ready = PollUntil(soap->socket, POLLIN, self->deadline_);
        if (ready == 0)
            return 0;  // the call's time is up
        if (ready < 0) {
            soap->errnum = ::WSAGetLastError();
            return 0;
        }
        const int piece = static_cast<int>(std::min<size_t>(length, INT_MAX));
        const int got = ::recv(soap->socket, data, piece, soap->socket_flags);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (const int error = ::WSAGetLastError(); error != WSAEWOULDBLOCK && error != WSAEINTR) {
            soap->errnum = error;
            return 0;
        }
    }
}
