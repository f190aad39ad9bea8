/*
 * Checks a request in two stages. RefuseBeforeBody judges the method and headers before any body
 * is read. ReadBody then counts the body as it arrives and stops at the limit.
 */
#include "sim/RequestGate.h"

#include <httplib.h>

#include <strings.h>

#include <cerrno>
#include <cstdlib>

namespace sim {

namespace {

Refusal TooLarge()
{
    return {413, "The request is larger than this service accepts."};
}

// The declared length; nothing when it is not a plain decimal number.
std::optional<unsigned long long> DeclaredLength(const std::string& text)
{
    // Only digits are allowed, so "+5", " 5" and "-1", which strtoull would take, are refused.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    errno = 0;
    const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
    // ERANGE marks a number past unsigned long long.
    if (errno == ERANGE)
        return std::nullopt;
    return n;
}

}  // namespace

std::optional<Refusal> RefuseBeforeBody(const httplib::Request& req, size_t limit)
{
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST")
        return Refusal{405, "The method is not served here."};
    // The service's clients send plain bodies; nothing is inflated here.
    for (size_t i = 0; i < req.get_header_value_count("Content-Encoding"); ++i) {
        if (strcasecmp(req.get_header_value("Content-Encoding", i).c_str(), "identity") != 0)
            return Refusal{415, "Compressed requests are not accepted."};
    }
    const size_t codings = req.get_header_value_count("Transfer-Encoding");
    // Chunked counts only as the sole Transfer-Encoding value, so "gzip, chunked" is answered with
    // 501.
    const bool chunked = codings == 1 && strcasecmp(req.get_header_value("Transfer-Encoding").c_str(), "chunked") == 0;
    if (codings > 0 && !chunked)
        return Refusal{501, "Only the chunked transfer coding is accepted."};
    // GET and HEAD pass here without any length check.
    if (req.method != "POST")
        return std::nullopt;
    // A chunked body is measured as it arrives; a declared length beforehand.
    if (chunked)
        return std::nullopt;
    if (req.get_header_value_count("Content-Length") != 1)
        return Refusal{411, "The request must state its length."};
    const auto length = DeclaredLength(req.get_header_value("Content-Length"));
    if (!length)
        return Refusal{400, "The Content-Length is not a number."};
    if (*length > limit)
        return TooLarge();
    return std::nullopt;
}

RequestBody ReadBody(const httplib::ContentReader& reader, size_t limit)
{
    RequestBody out;
    bool tooLarge = false;
    const bool complete = reader([&](const char* data, size_t size) {
        // limit - size cannot wrap, since Text never grows past limit. For example, with 1048000
        // bytes kept and 600 arriving, only 576 fit, so the read is refused.
        if (size > limit - out.Text.size()) {
            tooLarge = true;
            return false;
        }
        out.Text.append(data, size);
        return true;
    });
    if (tooLarge)
        out.Refused = TooLarge();
    else if (!complete)
        out.Refused = Refusal{400, "The request body could not be read."};
    // A refused body is dropped, so no partial text reaches the caller.
    if (out.Refused)
        out.Text.clear();
    return out;
}

}  // namespace sim
