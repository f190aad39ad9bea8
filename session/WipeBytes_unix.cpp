#include "session/WipeBytes.h"

#include <cstring>

void WipeBytes(void* p, std::size_t n)
{
    // Unlike memset before a free, never dropped as a dead store.
    if (p && n)
        explicit_bzero(p, n);
}
