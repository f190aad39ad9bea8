#pragma once
// A loopback port on which nothing listens: bound once to learn a free port
// and closed again, so that a connect there is refused.
#include <string>

// "http://127.0.0.1:<port>" for such a port; empty when no port could be had.
std::string RefusingLoopbackUrl();
