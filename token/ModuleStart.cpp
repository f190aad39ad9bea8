/*
 * Carries out the header's start rule, naming each call in progress before making it, so a timeout
 * reports it.
 */
#include "token/ModuleStart.h"

CK_RV StartModule(CK_FUNCTION_LIST& functions, CallProgress& progress)
{
    progress = "C_Finalize";
    functions.C_Finalize(nullptr);
    progress = "C_Initialize";
    return functions.C_Initialize(nullptr);
}

bool ModuleStarted(CK_RV initializeRv)
{
    return initializeRv == CKR_OK || initializeRv == CKR_CRYPTOKI_ALREADY_INITIALIZED;
}
