// The simulator's record of events, as JSON for people and as flat
// "key=value" lines for the test fixture.
#include "sim/Authority.h"

#include <cstdio>
#include <sstream>

namespace sim {

namespace {

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    // Bytes are read as unsigned char, so those of 0x80 and above pass through unchanged, leaving
    // UTF-8 intact, and only 0x00 to 0x1F need escaping.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string JsonList(const std::vector<std::string>& items)
{
    std::string out = "[";
    // Items are quoted and separated by commas: {"a","b"} gives ["a","b"], and an empty list gives
    // [].
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + JsonString(items[i]);
    return out + "]";
}

// Line values stay on one line: backslash and line breaks are escaped.
std::string LineValue(const std::string& s)
{
    std::string out;
    for (char c : s) {
        // Only backslash and line breaks are escaped, so a value a, newline, b becomes the four
        // characters a\nb and each key stays on one line; = and all other characters are written
        // as they are.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string Join(const std::vector<std::string>& items)
{
    std::string out;
    // Items are joined by plain commas with no escaping: {"x","y"} gives x,y, and an empty list
    // gives an empty string.
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + items[i];
    return out;
}

}  // namespace

std::string Authority::StateJson() const
{
    // The mutex is held for the whole walk, so the report is one consistent snapshot of counters
    // and events.
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    out << "{\"calls\":{";
    bool first = true;
    for (const auto& [op, n] : calls_) {
        out << (first ? "" : ",") << JsonString(op) << ":" << n;
        first = false;
    }
    // For each application, the counters and flags come first, followed by downloads and
    // rejections as arrays of objects in vector order.
    out << "},\"unknownRefusals\":" << unknownRefusals_ << ",\"applications\":{";
    first = true;
    for (const auto& [id, e] : entries_) {
        const ApplicationState& s = e.State;
        out << (first ? "" : ",") << JsonString(id) << ":{"
            << "\"logins\":" << s.Logins << ",\"refusals\":" << s.Refusals << ",\"dnFetches\":" << s.DnFetches
            << ",\"confirmations\":" << s.Confirmations << ",\"downloaded\":" << (s.Downloaded ? "true" : "false")
            << ",\"rejected\":" << (s.Rejected ? "true" : "false") << ",\"downloads\":[";
        for (size_t i = 0; i < s.Downloads.size(); ++i) {
            const DownloadEvent& d = s.Downloads[i];
            out << (i ? "," : "") << "{\"type\":" << JsonString(d.CertificateType)
                << ",\"cspSelected\":" << JsonString(d.CspSelected) << ",\"ipAddress\":" << JsonString(d.IpAddress)
                << ",\"hostDetails\":" << JsonString(d.HostDetails) << ",\"subject\":" << JsonString(d.Subject)
                << ",\"fieldNames\":" << JsonList(d.FieldNames) << ",\"rejectedFlags\":" << JsonString(d.RejectedFlags)
                << "}";
        }
        out << "],\"rejections\":[";
        for (size_t i = 0; i < s.Rejections.size(); ++i) {
            const RejectionEvent& r = s.Rejections[i];
            out << (i ? "," : "") << "{\"remark\":" << JsonString(r.Remark)
                << ",\"fieldNames\":" << JsonList(r.FieldNames) << ",\"rejectedFlags\":" << JsonString(r.RejectedFlags)
                << "}";
        }
        out << "]}";
        first = false;
    }
    // Closes the applications map and the top object; the output ends in a newline.
    out << "}}\n";
    return out.str();
}

std::string Authority::StateText() const
{
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    for (const auto& [op, n] : calls_)
        out << "calls." << op << "=" << n << "\n";
    out << "unknownRefusals=" << unknownRefusals_ << "\n";
    for (const auto& [id, e] : entries_) {
        const ApplicationState& s = e.State;
        // Every key of an application starts with app.<id>., and each event adds its kind and
        // index, as in app.<id>.download.0.type.
        const std::string p = "app." + id + ".";
        // Flags are written as 1 or 0. The event counts come before the indexed entries, so a
        // reader knows how many indices follow.
        out << p << "logins=" << s.Logins << "\n"
            << p << "refusals=" << s.Refusals << "\n"
            << p << "dnFetches=" << s.DnFetches << "\n"
            << p << "confirmations=" << s.Confirmations << "\n"
            << p << "downloaded=" << (s.Downloaded ? 1 : 0) << "\n"
            << p << "rejected=" << (s.Rejected ? 1 : 0) << "\n"
            << p << "downloads=" << s.Downloads.size() << "\n"
            << p << "rejections=" << s.Rejections.size() << "\n";
        for (size_t i = 0; i < s.Downloads.size(); ++i) {
            const DownloadEvent& d = s.Downloads[i];
            const std::string q = p + "download." + std::to_string(i) + ".";
            // Free-text values pass through LineValue, while type and rejectedFlags are written as
            // they are.
            out << q << "type=" << d.CertificateType << "\n"
                << q << "cspSelected=" << LineValue(d.CspSelected) << "\n"
                << q << "ipAddress=" << LineValue(d.IpAddress) << "\n"
                << q << "hostDetails=" << LineValue(d.HostDetails) << "\n"
                << q << "subject=" << LineValue(d.Subject) << "\n"
                << q << "fieldNames=" << LineValue(Join(d.FieldNames)) << "\n"
                << q << "rejectedFlags=" << d.RejectedFlags << "\n";
        }
        for (size_t i = 0; i < s.Rejections.size(); ++i) {
            const RejectionEvent& r = s.Rejections[i];
            const std::string q = p + "rejection." + std::to_string(i) + ".";
            out << q << "remark=" << LineValue(r.Remark) << "\n"
                << q << "fieldNames=" << LineValue(Join(r.FieldNames)) << "\n"
                << q << "rejectedFlags=" << r.RejectedFlags << "\n";
        }
    }
    return out.str();
}

}  // namespace sim
