#pragma once
// What the simulator accepts of a request before and while reading its body.
// Requests of this service are a few kilobytes: bodies are read up to a
// limit whatever the transfer (Content-Length, chunked) and refused as soon as
// they pass it; compressed bodies and methods the simulator does not serve are
// refused before any byte of the body is read.
#include <cstddef>
#include <optional>
#include <string>

namespace httplib { struct Request; class ContentReader; }

namespace sim {

inline constexpr size_t MaxRequestBytes = 1 << 20;

struct Refusal {
    int HttpStatus = 0;
    std::string Reason;  // one line for the body of the error answer
};

// A refusal from the request line and headers alone: 405 for a method other
// than GET, HEAD and POST, 415 for any Content-Encoding but identity, 501 for
// a Transfer-Encoding other than chunked, 411 for a POST whose body has no
// length (neither Content-Length nor chunked), 413 for a Content-Length past
// the limit.
std::optional<Refusal> RefuseBeforeBody(const httplib::Request& req, size_t limit = MaxRequestBytes);

struct RequestBody {
    std::string Text;
    std::optional<Refusal> Refused;  // 413 past the limit, 400 for a broken transfer
};

// Reads the body through the server's reader, keeping at most limit bytes:
// the read stops at the first byte past it.
RequestBody ReadBody(const httplib::ContentReader& reader, size_t limit = MaxRequestBytes);

}  // namespace sim
