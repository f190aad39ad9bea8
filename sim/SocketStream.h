#pragma once
// One accepted connection as cpp-httplib's server reads and writes a request
// through it: reads are buffered (the library reads the request line and
// headers a byte at a time) and every wait is bounded by a time-out.
#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <string>

namespace sim {

class SocketStream final : public httplib::Stream {
public:
    // fd stays the caller's to close.
    SocketStream(int fd, std::chrono::microseconds readTimeout, std::chrono::microseconds writeTimeout);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return fd_; }

private:
    int fd_;
    std::chrono::microseconds readTimeout_;
    std::chrono::microseconds writeTimeout_;
    std::array<char, 4096> buffer_{};
    size_t buffered_ = 0;
    size_t taken_ = 0;
};

// Waits up to timeout for events on fd, again after a signal with what is
// left of it. True when they came.
bool WaitFor(int fd, short events, std::chrono::microseconds timeout);

}  // namespace sim
