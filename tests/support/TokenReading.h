#pragma once
// Reading a token back through a PKCS#11 module of the test's own, whichever
// token fixture made it (SoftHSM2 on Linux, SoftHSM2 built for Windows).
#include "base/Pkcs11Api.h"

#include <string>
#include <vector>

// One attribute of an object, or empty when the token does not give it.
std::vector<unsigned char> ReadAttribute(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o,
                                         CK_ATTRIBUTE_TYPE type);

// The slot whose token carries this label (as a token holds it: 32 bytes,
// padded with spaces), through an initialised module. Throws
// std::runtime_error when the module cannot list its slots.
bool FindTokenSlot(CK_FUNCTION_LIST* f, const std::string& label, CK_SLOT_ID& slot);
