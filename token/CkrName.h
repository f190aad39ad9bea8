#pragma once
// Names of PKCS#11 return values as v2.30 of the standard writes them.
#include "base/Pkcs11Api.h"

#include <string>

// The name of rv; "CKR_VENDOR_DEFINED" for exactly 0x80000000 and
// "UNKNOWN ERROR DEFINITION" for any value v2.30 does not define.
std::string GetCKRName(CK_RV rv);
