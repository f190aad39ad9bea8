// A PKCS#11 module library that misbehaves while it is being loaded, where
// only the loader of its host can guard against it:
// - its C_GetFunctionList answers CKR_OK and leaves the list null;
// - when ODDP11_GATE names a file, its constructor waits until that file
//   exists (at most ten minutes), as a library whose start-up blocks.
// Tests load copies of it, so that each copy is a library of its own.
#include "base/Pkcs11Api.h"
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void WaitAtTheGate()
{
    const char* gate = std::getenv("ODDP11_GATE");
    if (!gate || !*gate)
        return;
    for (int waited = 0; waited < 60000 && ::access(gate, F_OK) != 0; ++waited)
        ::usleep(10000);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    if (list)
        *list = nullptr;
    return CKR_OK;
}
