// Sending and receiving of the service transport: a non-blocking socket,
// with waits cut to what is left of the call's bound.
#include "service/ServiceProxy.h"

#include "base/PollUntil.h"
#include "base/SocketApi.h"
#include "base/SocketTransfer.h"

int TavrinServiceProxy::SendWithinBound(struct soap* soap, const char* data, size_t length)
{
    auto* self = static_cast<TavrinServiceProxy*>(soap->user);
    if (!self || !soap_valid_socket(soap->socket))
        return self && self->send_ ? self->send_(soap, data, length) : SOAP_EOF;
    // The socket does not block (the call has time bounds): send at once,
    // and wait only when the peer's window is full.
    while (length > 0) {
        const SocketTransfer sent = SendSome(soap->socket, data, length, soap->socket_flags);
        if (sent.outcome == SocketTransfer::Moved && sent.bytes > 0) {
            data += sent.bytes;
            length -= sent.bytes;
            continue;
        }
        if (sent.outcome == SocketTransfer::Failed) {
            soap->errnum = sent.error;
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
        // A peer that closed is reported as POLLHUP (and the receive then
        // gives 0), a reset as POLLERR (and the receive its error).
        const int ready = PollUntil(soap->socket, POLLIN, self->deadline_);
        if (ready == 0)
            return 0;  // the call's time is up
        if (ready < 0) {
            soap->errnum = LastSocketError();
            return 0;
        }
        const SocketTransfer got = ReceiveSome(soap->socket, data, length, soap->socket_flags);
        if (got.outcome == SocketTransfer::Moved)
            return got.bytes;
        if (got.outcome == SocketTransfer::Failed) {
            soap->errnum = got.error;
            return 0;
        }
    }
}
