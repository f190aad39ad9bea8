#pragma once
// Starting a vendor's module, the one rule for the provider listing, the
// download and the token check: end a start of this process left from
// earlier, start afresh, and take a module that says it is started already
// as started.
#include "base/Pkcs11Api.h"

#include "token/ModuleCallLimit.h"

// C_Finalize (its answer ignored: it ends an earlier start, if any), then
// C_Initialize without locking callbacks. Returns C_Initialize's answer;
// progress names the call under way.
CK_RV StartModule(CK_FUNCTION_LIST& functions, CallProgress& progress);

// Whether C_Initialize's answer leaves the module usable: CKR_OK, or
// CKR_CRYPTOKI_ALREADY_INITIALIZED. The latter comes from a module that
// another library of this process has started (a module is started once
// per process), or whose C_Finalize refused: it is started, by this
// process, and is used as it is.
bool ModuleStarted(CK_RV initializeRv);
