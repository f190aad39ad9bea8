#pragma once
// Moves the calling thread into a network namespace of its own, in which only
// a loopback device exists (brought up here): servers started before, on
// 127.0.0.1 outside, cannot be reached from inside. Threads the thread
// starts meanwhile are inside too. Leaving scope takes the thread back.
// Needs CAP_SYS_ADMIN (root); Entered() is false where it cannot be made.
//
//   SimServer sim;                       // outside
//   PrivateNetwork inside;
//   ForwardingProxy proxy({}, {}, inside.Outside());  // the only way out
class PrivateNetwork {
public:
    PrivateNetwork();
    ~PrivateNetwork();
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    bool Entered() const { return entered_; }
    // The namespace the thread came from (an open ns/net descriptor), for a
    // helper that has to reach out from inside.
    int Outside() const { return outside_; }

private:
    int outside_ = -1;
    bool entered_ = false;
};
