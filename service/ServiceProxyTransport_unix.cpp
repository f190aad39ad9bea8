// Sending and receiving of the service transport on Unix: a non-blocking
// socket, with poll() waits cut to what is left of the call's bound.
#include "service/ServiceProxy.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "base/PollUntil.h"

int TavrinServiceProxy::TransportSocketFlags()
{
    return MSG_NOSIGNAL;
}

int TavrinServiceProxy::SendWithinBound(struct soap* soap, const char* data, size_t length)
{
    auto* self = static_cast<TavrinServiceProxy*>(soap->user);
    if (!self || !soap_valid_socket(soap->socket))
        return self && self->send_ ? self->send_(soap, data, length) : SOAP_EOF;
    // The socket does not block (the call has time bounds): send at once,
    // and wait only when the peer's window is full.
    while (length > 0) {
        const ssize_t sent = ::send(soap->socket, data, length, soap->socket_flags);
        if (sent > 0) {
            data += sent;
            length -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            soap->errnum = errno;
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
    // Our own wait rather than the transport's: that one gives up after a
    // few interruptions, and a call must not end because the process handled
    // a signal (a child ending, a timer) while the service was thinking.
    soap->errnum = 0;
    for (;;) {
        const int ready = PollUntil(soap->socket, POLLIN, self->deadline_);
        if (ready == 0)
            return 0;  // the call's time is up
        if (ready < 0) {
            soap->errnum = errno;
            return 0;
        }
        const ssize_t got = ::recv(soap->socket, data, length, soap->socket_flags);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            soap->errnum = errno;
            return 0;
        }
    }
}
