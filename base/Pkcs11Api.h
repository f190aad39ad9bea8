#pragma once
// The PKCS#11 types, functions and constants, from p11-kit's copy of the
// standard header. Windows modules are built with every PKCS#11 structure
// and the function list packed to single bytes (CK_ULONG is 32 bits there),
// so the header is read under that packing on Windows.
#ifdef _WIN32
#pragma pack(push, cryptoki, 1)
#endif
#include <p11-kit/pkcs11.h>
#ifdef _WIN32
#pragma pack(pop, cryptoki)
#endif
