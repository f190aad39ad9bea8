#pragma once
// The token check from the command line: `quillet --check-tokens` prints the
// report on standard output and ends with 0, without opening a window.
#include <string_view>

inline constexpr std::string_view CheckTokensOption = "--check-tokens";

int RunTokenCheckCommand();
