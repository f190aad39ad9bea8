/*
 * Lists by name each function-list entry the enrolment calls that the module leaves null; an empty
 * result means all seventeen checked entries are set.
 */
#include "token/RequiredFunctions.h"

std::vector<std::string> MissingFunctions(const CK_FUNCTION_LIST& f)
{
    std::vector<std::string> missing;
// #name turns the macro argument into text, so each reported name matches the struct member
// exactly.
#define REQUIRE(name)         \
    if (!f.name)              \
        missing.push_back(#name);
    REQUIRE(C_Initialize)
    REQUIRE(C_Finalize)
    REQUIRE(C_GetInfo)
    REQUIRE(C_GetSlotList)
    REQUIRE(C_GetSlotInfo)
    REQUIRE(C_GetTokenInfo)
    REQUIRE(C_OpenSession)
    REQUIRE(C_CloseSession)
    REQUIRE(C_Login)
    REQUIRE(C_CreateObject)
    REQUIRE(C_GetAttributeValue)
    REQUIRE(C_FindObjectsInit)
    REQUIRE(C_FindObjects)
    REQUIRE(C_FindObjectsFinal)
    REQUIRE(C_SignInit)
    REQUIRE(C_Sign)
    REQUIRE(C_GenerateKeyPair)
#undef REQUIRE
    return missing;
}
