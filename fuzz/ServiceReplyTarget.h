#pragma once
// One fuzz input as the service's HTTP response to one of the six operations,
// delivered through the transport hooks of the client's proxy (no socket):
// the first byte picks the operation, the second the size of the pieces the
// response arrives in and whether the application is for an encryption
// certificate; the rest is the raw response, status line and headers first.
// The call goes through the same wrapper the window uses, and whatever it
// reports as a success must be carried by the reply.
#include <cstddef>
#include <cstdint>

void RunServiceReplyInput(const std::uint8_t* data, std::size_t size);
