/*
 * Saves a descriptor for the calling thread's current network namespace so the destructor can go
 * back to it with setns. Then unshare gives the thread a fresh namespace, whose loopback device
 * starts down, and BringLoopbackUp switches it on. If that fails, the constructor goes straight
 * back outside and Entered() stays false.
 */
#include "tests/support/PrivateNetwork.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace {

bool BringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that setting IFF_UP keeps the device's other flags. Each ioctl
    // runs on a throwaway UDP socket, and if either one fails the result is false.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

}  // namespace

PrivateNetwork::PrivateNetwork()
{
    outside_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (outside_ < 0 || ::unshare(CLONE_NEWNET) != 0)
        return;
    entered_ = true;
    if (!BringLoopbackUp()) {
        std::fprintf(stderr, "PrivateNetwork: cannot bring the loopback device up\n");
        entered_ = false;
        ::setns(outside_, CLONE_NEWNET);
    }
}

PrivateNetwork::~PrivateNetwork()
{
    // Staying inside would cut the rest of the test program off the network.
    if (entered_ && ::setns(outside_, CLONE_NEWNET) != 0) {
        std::perror("PrivateNetwork: cannot go back to the outer network namespace");
        std::abort();
    }
    if (outside_ >= 0)
        ::close(outside_);
}
