#pragma once
// The system's list of network interfaces under LocalAddress.cpp, one per OS
// (LocalAddress_unix.cpp, LocalAddress_win.cpp).
#include <functional>

struct sockaddr;

// Hands take each address of each interface (of any family, possibly null)
// in the order the system lists them; nothing when the list cannot be read.
void ForEachInterfaceAddress(const std::function<void(const sockaddr*)>& take);
