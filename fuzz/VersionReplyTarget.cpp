#include "fuzz/VersionReplyTarget.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "dialogs/VersionCheck.h"
#include "fuzz/FuzzCheck.h"
#include "service/ServerProfile.h"
#include "session/EnrolmentSession.h"

namespace {

constexpr const char* Target = "version reply";

// A loopback server that answers each connection with the current input and
// closes it. The check runs on the fuzzing thread, so the reply is handed over
// before the check connects.
class ReplyServer {
public:
    ReplyServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            FuzzBroken(Target, "cannot listen on loopback (harness)");
        port_ = ntohs(address.sin_port);
        std::thread([this] { Serve(); }).detach();
    }

    int Port() const { return port_; }

    void SetReply(std::string_view reply)
    {
        std::lock_guard lock(mutex_);
        reply_.assign(reply);
    }

private:
    void Serve()
    {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string reply;
            {
                std::lock_guard lock(mutex_);
                reply = reply_;
            }
            // The request is not read: the reply does not depend on it, and
            // it is small enough to sit in the socket buffer.
            for (std::size_t sent = 0; sent < reply.size();) {
                const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;  // libFuzzer's alarm, not the check hanging up
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(client, SHUT_WR);
            // Wait for the check to close its end, so that the reply is not
            // cut by a reset when the request is still unread.
            char sink[512];
            for (ssize_t got = 1; got > 0 || (got < 0 && errno == EINTR);)
                got = ::recv(client, sink, sizeof sink, 0);
            ::close(client);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::string reply_;
};

ReplyServer& Server()
{
    static ReplyServer server;
    return server;
}

// Whether the body's text after its last '=' has the version as one of its
// space-separated words.
bool BodyLists(std::string_view reply, std::string_view version)
{
    std::size_t headerEnd = reply.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos)
        headerEnd = reply.find("\n\r\n\r");
    if (headerEnd == std::string_view::npos)
        return false;
    std::string_view body = reply.substr(headerEnd + 4);
    // Trailing '=' characters leave no empty last section: the list is the
    // last non-empty one.
    while (!body.empty() && body.back() == '=')
        body.remove_suffix(1);
    const std::size_t lastEq = body.rfind('=');
    const std::string_view list = lastEq == std::string_view::npos ? body : body.substr(lastEq + 1);
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t space = std::min(list.find(' ', at), list.size());
        if (list.substr(at, space - at) == version)
            return true;
        at = space + 1;
    }
    return false;
}

bool IsDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the reply is a whole answer of the server: its status is neither a
// server error nor a proxy's refusal, its headers end, and its body is as
// long as every Content-Length says (the server closes after the reply, so
// without one the body is whole).
bool IsWholeAnswer(std::string_view reply)
{
    const std::size_t lineEnd = std::min(reply.find('\r'), reply.find('\n'));
    const std::string_view statusLine = reply.substr(0, lineEnd);
    const std::size_t space = statusLine.find(' ');
    if (space != std::string_view::npos) {
        const std::string_view code = statusLine.substr(space + 1, 3);
        const bool codeEnds = statusLine.size() == space + 4 || statusLine[space + 4] == ' ';
        if (code.size() == 3 && IsDigits(code) && codeEnds && (code == "407" || code[0] == '5'))
            return false;
    }

    std::size_t headerEnd = reply.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos)
        headerEnd = reply.find("\n\r\n\r");
    if (headerEnd == std::string_view::npos)
        return false;
    const std::string_view headers = reply.substr(0, headerEnd + 4);
    const std::size_t bodyLength = reply.size() - headerEnd - 4;
    std::optional<std::uint64_t> announced;
    std::size_t at = headers.find('\n');
    while (at != std::string_view::npos) {
        const std::size_t next = headers.find('\n', at + 1);
        std::string line(headers.substr(at + 1, next == std::string_view::npos ? headers.size() : next - at - 1));
        at = next;
        for (char& c : line)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (line.rfind("content-length:", 0) != 0)
            continue;
        std::string_view value(line);
        value.remove_prefix(15);
        const std::size_t first = value.find_first_not_of(" \t");
        const std::size_t last = value.find_last_not_of(" \t\r");
        value = first == std::string_view::npos ? std::string_view() : value.substr(first, last - first + 1);
        std::uint64_t length = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (!IsDigits(value) || error != std::errc() || end != value.data() + value.size() ||
            (announced && *announced != length))
            return false;
        announced = length;
    }
    return !announced || bodyLength >= *announced;
}

}  // namespace

void RunVersionReplyInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(data), std::min(size, MaxVersionReplyBytes));
    ReplyServer& server = Server();
    server.SetReply(reply);
    TheServerProfile().VersionFileUrl =
        "http://127.0.0.1:" + std::to_string(server.Port()) + "/Quillet/Latest/version.txt";

    const VersionCheckOutcome outcome = CheckVersionOutcome();
    const bool usable = reply.substr(0, 5) == "HTTP/" && IsWholeAnswer(reply);
    if ((outcome == VersionCheckOutcome::NoReply) == usable)
        FuzzBroken(Target, "a whole answer taken for no usable reply, or the reverse");
    if ((outcome == VersionCheckOutcome::Listed) != (usable && BodyLists(reply, ProgramVersion)))
        FuzzBroken(Target, "the version accepted by a reply that does not list it, or the reverse");
}
