#pragma once
#include <cstddef>

// Overwrites n bytes at p in a way the compiler may not drop as a dead store.
void WipeBytes(void* p, std::size_t n);
