#pragma once
// The system's own words for a Windows error code (GetLastError and the
// registry and security calls' results), without the trailing line break.
#include <string>

std::string WindowsErrorText(unsigned long error);
