// Sockets on Windows: the owner that closes a SOCKET, the deadline wait on
// one, and the service transport's timed connect, against a loopback
// listener the test opens itself.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/PollUntil.h"
#include "base/SocketHandle.h"
#include "service/TimedConnect.h"
#include "tests/windows/LoopbackServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(WindowsSockets, TimedConnectReachesAListenerAndReportsARefusalAtOnce)
{
    LoopbackServer server;
    server.Respond("hello");
    TimedConnectResult connected = TimedConnect("127.0.0.1", server.port(), Clock::now() + 10s);
    ASSERT_NE(connected.Socket, InvalidNativeSocket) << connected.Error;
    EXPECT_FALSE(connected.TimedOut);
    EXPECT_TRUE(connected.Error.empty()) << connected.Error;
    SocketHandle socket(connected.Socket);

    // The socket is left non-blocking: nothing to read yet is a would-block,
    // and the wait for it ends at its deadline, not before and not much after.
    char piece[16];
    EXPECT_EQ(::recv(socket.get(), piece, sizeof piece, 0), SOCKET_ERROR);
    EXPECT_EQ(::WSAGetLastError(), WSAEWOULDBLOCK);
    const auto start = Clock::now();
    EXPECT_EQ(PollUntil(socket.get(), POLLIN, start + 200ms), 0);
    EXPECT_GE(Clock::now() - start, 200ms);
    EXPECT_LT(Clock::now() - start, 5s);

    // Once the request is in, the reply and then the close are reported.
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(::send(socket.get(), request.data(), static_cast<int>(request.size()), 0),
              static_cast<int>(request.size()));
    ASSERT_GT(PollUntil(socket.get(), POLLIN, Clock::now() + 10s), 0);
    std::string reply;
    for (;;) {
        const int got = ::recv(socket.get(), piece, sizeof piece, 0);
        if (got > 0) {
            reply.append(piece, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0)
            break;
        ASSERT_EQ(::WSAGetLastError(), WSAEWOULDBLOCK);
        ASSERT_GT(PollUntil(socket.get(), POLLIN, Clock::now() + 10s), 0) << "the close was not reported";
    }
    EXPECT_EQ(reply, "hello");
    EXPECT_EQ(server.LastRequest(), request);

    // A ready socket is reported even when the deadline has passed.
    EXPECT_NE(PollUntil(socket.get(), POLLIN, Clock::now() - 1s), 0);

    // A refused connection is an error well before the limit, not a time-out
    // (a wait that missed the refusal would sit out the whole 20 s).
    const auto refusedAt = Clock::now();
    const TimedConnectResult refused = TimedConnect("127.0.0.1", RefusedLoopbackPort(), refusedAt + 20s);
    EXPECT_EQ(refused.Socket, InvalidNativeSocket);
    EXPECT_FALSE(refused.TimedOut);
    EXPECT_NE(refused.Error.find("connect failed"), std::string::npos) << refused.Error;
    EXPECT_LT(Clock::now() - refusedAt, 15s);
}

TEST(WindowsSockets, TimedConnectExplainsANameThatDoesNotResolve)
{
    const TimedConnectResult result = TimedConnect("no-such-host.invalid", 80, Clock::now() + 10s);
    EXPECT_EQ(result.Socket, InvalidNativeSocket);
    EXPECT_FALSE(result.TimedOut);
    EXPECT_NE(result.Error.find("cannot resolve the host name: "), std::string::npos) << result.Error;
    EXPECT_GT(result.Error.size(), std::string("cannot resolve the host name: ").size());
}

TEST(WindowsSockets, HandleClosesItsSocketOnceAndHandsItOn)
{
    LoopbackServer server;
    TimedConnectResult connected = TimedConnect("localhost", server.port(), Clock::now() + 10s);
    ASSERT_NE(connected.Socket, InvalidNativeSocket) << connected.Error;
    const NativeSocket raw = connected.Socket;
    {
        SocketHandle first(raw);
        SocketHandle second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
    }
    // Closed by the one owner left: the handle is no socket any more.
    const char byte = 'x';
    EXPECT_EQ(::send(raw, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(::WSAGetLastError(), WSAENOTSOCK);

    SocketHandle kept(TimedConnect("127.0.0.1", server.port(), Clock::now() + 10s).Socket);
    ASSERT_TRUE(kept);
    const NativeSocket released = kept.release();
    EXPECT_FALSE(kept);
    EXPECT_EQ(::closesocket(released), 0) << "release must leave the socket open";
}

TEST(WindowsSockets, SystemTextOfASocketError)
{
    EXPECT_NE(SocketErrorText(WSAECONNREFUSED), "");
    EXPECT_EQ(SocketErrorText(WSAECONNREFUSED).find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(SocketErrorText(0x7fff0000), "socket error " + std::to_string(0x7fff0000));
}

}  // namespace
