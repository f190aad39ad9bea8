#pragma once
// One fuzz input as the raw bytes a client sends to the simulator's HTTP
// server (one request or several in a row), over a loopback connection to a
// server run by the harness. Every answer is an HTTP/1.1 response, comes
// within a few seconds, and every XML body in it is well-formed. Inputs that
// would ask the control interface for a slow answer are skipped: a delay on
// request is what that mode is for.
#include <cstddef>
#include <cstdint>

void RunSimHttpInput(const std::uint8_t* data, std::size_t size);
