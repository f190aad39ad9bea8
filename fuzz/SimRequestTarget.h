#pragma once
// One fuzz input as up to four request bodies (separated by a line "%%%")
// sent in turn to a freshly reset simulated authority, without HTTP: each is
// parsed as a request envelope, answered and written as a reply. A body is
// either a request or refused with a reason, and every reply is well-formed
// XML whatever the request carried.
#include <cstddef>
#include <cstdint>

void RunSimRequestInput(const std::uint8_t* data, std::size_t size);
