// The small tools at the bottom of the tree that the network, file and text
// code above them share.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/FileDescriptor.h"
#include "base/PollUntil.h"
#include "base/SocketTransfer.h"
#include "base/Utf8Text.h"
#include "tests/support/SignalStorm.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(FileDescriptor, WritesAndReadsWholeWithinTheLimitAndHandsTheDescriptorOn)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor reader(ends[0]);
    {
        FileDescriptor writer(ends[1]);
        ASSERT_TRUE(WriteAll(writer.get(), "twelve bytes"));
    }  // closed: the reader sees the end
    int error = -1;
    EXPECT_EQ(ReadAll(reader.get(), 12, &error), "twelve bytes");
    EXPECT_EQ(error, 0);

    // One byte more than the limit is no text at all, and no read error.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor longer(ends[0]);
    ASSERT_EQ(::write(ends[1], "thirteen byte", 13), 13);
    ::close(ends[1]);
    EXPECT_EQ(ReadAll(longer.get(), 12, &error), std::nullopt);
    EXPECT_EQ(error, 0);

    // A read error is told apart, with its errno; so is a write error.
    FileDescriptor writeOnly(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(ReadAll(writeOnly.get(), 12, &error), std::nullopt);
    EXPECT_EQ(error, EBADF);
    FileDescriptor readOnly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(WriteAll(readOnly.get(), "x"));
    EXPECT_EQ(errno, EBADF);

    // Handed on, the descriptor is no longer closed by its first owner.
    const int raw = reader.release();
    EXPECT_FALSE(reader);
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_EQ(::fcntl(raw, F_GETFD), FD_CLOEXEC);
    EXPECT_EQ(FileDescriptor(raw).Close(), 0);
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

TEST(PollUntil, WaitsThroughSignalsUntilTheDescriptorIsReadyOrTheDeadlinePasses)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const FileDescriptor here(ends[0]), there(ends[1]);
    SignalStorm storm;

    // Nothing comes: the wait lasts to the deadline, however often a signal
    // breaks into it.
    const auto quiet = Clock::now() + 150ms;
    EXPECT_EQ(PollUntil(here.get(), POLLIN, quiet), 0);
    EXPECT_GE(Clock::now(), quiet);

    // Something comes during the wait: it is reported then.
    std::thread later([&] {
        std::this_thread::sleep_for(100ms);
        (void)::write(there.get(), "x", 1);
    });
    EXPECT_EQ(PollUntil(here.get(), POLLIN, Clock::now() + 10s) & POLLIN, POLLIN);
    later.join();
    EXPECT_GT(storm.Stop(), 10);

    // A ready descriptor is reported even after the deadline.
    EXPECT_EQ(PollUntil(here.get(), POLLIN, Clock::now() - 1s) & POLLIN, POLLIN);
    EXPECT_EQ(MillisecondsLeft(Clock::now() - 1s), 0);
    EXPECT_EQ(MillisecondsLeft(Clock::now() + 1us), 1) << "a wait never rounds down to nothing";
    EXPECT_EQ(MillisecondsLeft(Clock::now() + std::chrono::hours(24 * 400)), 24 * 3600 * 1000);
}

TEST(SocketTransfer, TellsMovedWouldBlockClosedAndFailedApart)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
    FileDescriptor here(ends[0]), there(ends[1]);
    char piece[64];

    SocketTransfer got = ReceiveSome(here.get(), piece, sizeof piece, 0);
    EXPECT_EQ(got.outcome, SocketTransfer::WouldBlock);
    SocketTransfer sent = SendSome(there.get(), "hello", 5, NoSignalSendFlags());
    EXPECT_EQ(sent.outcome, SocketTransfer::Moved);
    EXPECT_EQ(sent.bytes, 5u);
    got = ReceiveSome(here.get(), piece, sizeof piece, 0);
    ASSERT_EQ(got.outcome, SocketTransfer::Moved);
    EXPECT_EQ(std::string(piece, got.bytes), "hello");

    // A full window takes part of a send, then nothing until it drains.
    const std::string big(1 << 20, 'x');
    sent = SendSome(there.get(), big.data(), big.size(), NoSignalSendFlags());
    ASSERT_EQ(sent.outcome, SocketTransfer::Moved);
    EXPECT_GT(sent.bytes, 0u);
    EXPECT_LT(sent.bytes, big.size());
    EXPECT_EQ(SendSome(there.get(), big.data(), big.size(), NoSignalSendFlags()).outcome, SocketTransfer::WouldBlock);

    // The peer gone: a receive of what is left ends in 0, and a send is an
    // error, not a SIGPIPE that would end this test.
    there.Close();
    while ((got = ReceiveSome(here.get(), piece, sizeof piece, 0)).bytes > 0) {
    }
    EXPECT_EQ(got.outcome, SocketTransfer::Moved);
    sent = SendSome(here.get(), "x", 1, NoSignalSendFlags());
    EXPECT_EQ(sent.outcome, SocketTransfer::Failed);
    EXPECT_EQ(sent.error, EPIPE);
}

TEST(Utf8Text, EncodesEveryKindOfCodePointAsQtDoes)
{
    for (const char32_t c : {U'\0', U'A', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFD', U'\xFFFF', U'\x10000',
                             U'\x10FFFF'}) {
        std::string encoded;
        EncodeUtf8(c, [&encoded](char b) { encoded.push_back(b); });
        EXPECT_EQ(encoded, QString::fromUcs4(&c, 1).toStdString()) << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(Utf8ToWide(encoded), std::wstring(1, static_cast<wchar_t>(c)));
    }
    // What has no UTF-8 form becomes the replacement character.
    for (const char32_t c : {char32_t {0xD800}, char32_t {0xDFFF}, char32_t {0x110000}}) {
        std::string encoded;
        EncodeUtf8(c, [&encoded](char b) { encoded.push_back(b); });
        EXPECT_EQ(encoded, "\xEF\xBF\xBD");
    }
    EXPECT_EQ(WideToUtf8(L"Gr\u00FC\u00DF \U0001F511"), "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x94\x91");
}
