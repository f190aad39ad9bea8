// A PKCS#11 module for tests that forwards every call to SoftHSM2 (or the
// module named by FAULTP11_TARGET) and makes one named function fail:
//
//   FAULTP11_FAIL   name of the function to fail, e.g. C_CreateObject
//   FAULTP11_RV     the return value to give (decimal or 0x hex; default
//                   CKR_FUNCTION_FAILED). 0 answers CKR_OK without calling
//                   the real module, with empty results (no slots, no object).
//   FAULTP11_SKIP   calls that pass before the first failure (default 0)
//   FAULTP11_TIMES  failures to give, then calls pass again (default: all)
//
//   FAULTP11_NULL   name of a function whose entry the function list leaves
//                   null, as modules do for functions they lack
//
// Token flags, as C_GetTokenInfo reports them (numbers as above):
//
//   FAULTP11_TOKEN_FLAGS_SET    flags added
//   FAULTP11_TOKEN_FLAGS_CLEAR  flags taken away
//   FAULTP11_TOKEN_FLAGS_AFTER_FAILED_LOGIN
//                               flags added once a C_Login has failed since
//                               C_Initialize (a token counting wrong PINs)
//
// Attribute values read back after an object was stored:
//
//   FAULTP11_ALTER_ATTRIBUTE    attribute type whose value C_GetAttributeValue
//                               gives with its last byte changed, once a
//                               C_CreateObject has succeeded since C_Initialize
//   FAULTP11_ALTER_CLASS        only for objects of this class (default: any)
//
// The call count restarts on C_Initialize, when the settings change, and on
// faultp11_Reset().
//
// Faults anywhere on the token road (every call of the function list that
// the client makes is wrapped):
//
//   FAULTP11_FAIL=<function>:<rv>[:<n>]
//                   the function answers rv (a CKR_ name or a number); with
//                   n, only its nth call since C_Initialize (counted from 1),
//                   else every call. rv CKR_OK answers without calling the
//                   real module, with empty results, as above.
//   FAULTP11_PULL=<n>[:<rv>]
//                   the token is pulled at the nth call since C_Initialize
//                   (C_Initialize is call 1, every function counts): that
//                   call and all after it answer rv (default
//                   CKR_DEVICE_REMOVED), C_Initialize included.
//                   C_Initialize answering CKR_CRYPTOKI_ALREADY_INITIALIZED
//                   starts the real module first (its answer ignored), as a
//                   module another library of the process has started is.
//   FAULTP11_TRACE  file that gets the name of every call since the last
//                   C_Initialize, one a line (rewritten on C_Initialize), so a
//                   test can see the road it drove.
//
// Tokens that offer less, or keep keys less safely, than SoftHSM2:
//
//   FAULTP11_HIDE_MECHANISMS=<mechanism>[,<mechanism>...]
//                   mechanisms (CKM_ names or numbers) the token does not
//                   have: left out of C_GetMechanismList, and
//                   C_GetMechanismInfo, C_SignInit and C_GenerateKeyPair
//                   answer CKR_MECHANISM_INVALID for them.
//   FAULTP11_KEY_SIZES=<min>:<max>
//                   the key sizes C_GetMechanismInfo states for
//                   CKM_RSA_PKCS_KEY_PAIR_GEN.
//   FAULTP11_EXTRACTABLE_KEYS=1   new private keys are made extractable
//   FAULTP11_INSENSITIVE_KEYS=1   new private keys are made not sensitive
//                   (whatever the template asks, as modules with such
//                   defaults or rules do).
//   FAULTP11_REFUSE_ATTRIBUTE=<attribute>[:<rv>]
//                   C_GenerateKeyPair with this attribute (a CKA_ name or a
//                   number) in either template answers rv (default
//                   CKR_ATTRIBUTE_TYPE_INVALID) and makes nothing.
//   FAULTP11_ALTER_SIGNATURE=1
//                   C_Sign gives its signature with the last byte changed,
//                   as a token with a fault in its signing would.
#include <dlfcn.h>
#include "base/Pkcs11Api.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

CK_FUNCTION_LIST* g_target = nullptr;
CK_FUNCTION_LIST g_list;
std::mutex g_lock;
std::string g_lastSettings;
unsigned long g_calls = 0;
bool g_loginFailed = false;    // since C_Initialize
bool g_objectCreated = false;  // since C_Initialize

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

unsigned long Number(const std::string& text, unsigned long fallback)
{
    if (text.empty())
        return fallback;
    return std::strtoul(text.c_str(), nullptr, 0);
}

// Whether this call of function fails, and with what.
bool Fails(const char* function, CK_RV& rv)
{
    std::lock_guard guard(g_lock);
    std::string name = Env("FAULTP11_FAIL");
    std::string settings = name + "|" + Env("FAULTP11_RV") + "|" + Env("FAULTP11_SKIP") + "|" + Env("FAULTP11_TIMES");
    if (settings != g_lastSettings) {
        g_lastSettings = settings;
        g_calls = 0;
    }
    if (name != function)
        return false;
    unsigned long call = g_calls++;
    unsigned long skip = Number(Env("FAULTP11_SKIP"), 0);
    unsigned long times = Number(Env("FAULTP11_TIMES"), ~0UL);
    if (call < skip || call - skip >= times)
        return false;
    rv = Number(Env("FAULTP11_RV"), CKR_FUNCTION_FAILED);
    return true;
}

CK_FLAGS ReportedTokenFlags(CK_FLAGS flags)
{
    flags |= Number(Env("FAULTP11_TOKEN_FLAGS_SET"), 0);
    flags &= ~Number(Env("FAULTP11_TOKEN_FLAGS_CLEAR"), 0);
    std::lock_guard guard(g_lock);
    if (g_loginFailed)
        flags |= Number(Env("FAULTP11_TOKEN_FLAGS_AFTER_FAILED_LOGIN"), 0);
    return flags;
}

// Changes the last byte of the values read of the attribute named by
// FAULTP11_ALTER_ATTRIBUTE, on objects of FAULTP11_ALTER_CLASS.
void AlterReadBack(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attrs, CK_ULONG count)
{
    const std::string type = Env("FAULTP11_ALTER_ATTRIBUTE");
    {
        std::lock_guard guard(g_lock);
        if (type.empty() || !g_objectCreated)
            return;
    }
    const std::string wantedClass = Env("FAULTP11_ALTER_CLASS");
    if (!wantedClass.empty()) {
        CK_OBJECT_CLASS cls = 0;
        CK_ATTRIBUTE query{CKA_CLASS, &cls, sizeof cls};
        if (g_target->C_GetAttributeValue(session, object, &query, 1) != CKR_OK || cls != Number(wantedClass, 0))
            return;
    }
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE& a = attrs[i];
        if (a.type == Number(type, 0) && a.pValue && a.ulValueLen != CK_UNAVAILABLE_INFORMATION && a.ulValueLen > 0)
            static_cast<unsigned char*>(a.pValue)[a.ulValueLen - 1] ^= 0x01;
    }
}


// ---- Faults anywhere on the road (FAULTP11_FAIL with colons, FAULTP11_PULL,
// FAULTP11_TRACE) ----

struct RvName {
    const char* name;
    CK_RV rv;
};
#define RV(x) {#x, x}
const RvName kRvNames[] = {
    RV(CKR_OK), RV(CKR_CANCEL), RV(CKR_HOST_MEMORY), RV(CKR_SLOT_ID_INVALID), RV(CKR_GENERAL_ERROR),
    RV(CKR_FUNCTION_FAILED), RV(CKR_ARGUMENTS_BAD), RV(CKR_ATTRIBUTE_TYPE_INVALID),
    RV(CKR_ATTRIBUTE_VALUE_INVALID), RV(CKR_ATTRIBUTE_SENSITIVE), RV(CKR_DATA_INVALID), RV(CKR_DATA_LEN_RANGE),
    RV(CKR_DEVICE_ERROR), RV(CKR_DEVICE_MEMORY), RV(CKR_DEVICE_REMOVED), RV(CKR_FUNCTION_CANCELED),
    RV(CKR_FUNCTION_NOT_SUPPORTED), RV(CKR_KEY_HANDLE_INVALID), RV(CKR_KEY_TYPE_INCONSISTENT),
    RV(CKR_MECHANISM_INVALID), RV(CKR_OBJECT_HANDLE_INVALID), RV(CKR_OPERATION_ACTIVE),
    RV(CKR_OPERATION_NOT_INITIALIZED), RV(CKR_PIN_INCORRECT), RV(CKR_PIN_EXPIRED), RV(CKR_PIN_LOCKED),
    RV(CKR_SESSION_CLOSED), RV(CKR_SESSION_HANDLE_INVALID), RV(CKR_SESSION_READ_ONLY),
    RV(CKR_TEMPLATE_INCOMPLETE), RV(CKR_TEMPLATE_INCONSISTENT), RV(CKR_TOKEN_NOT_PRESENT),
    RV(CKR_TOKEN_NOT_RECOGNIZED), RV(CKR_TOKEN_WRITE_PROTECTED), RV(CKR_USER_ALREADY_LOGGED_IN),
    RV(CKR_USER_NOT_LOGGED_IN), RV(CKR_USER_PIN_NOT_INITIALIZED), RV(CKR_USER_TYPE_INVALID),
    RV(CKR_BUFFER_TOO_SMALL), RV(CKR_CRYPTOKI_NOT_INITIALIZED), RV(CKR_CRYPTOKI_ALREADY_INITIALIZED),
    RV(CKR_FUNCTION_REJECTED), RV(CKR_VENDOR_DEFINED),
};
#undef RV

CK_RV RvFromText(const std::string& text, CK_RV fallback)
{
    if (text.empty())
        return fallback;
    for (const RvName& n : kRvNames)
        if (text == n.name)
            return n.rv;
    return std::strtoul(text.c_str(), nullptr, 0);
}

std::string Field(const std::string& text, std::size_t index)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = text.find(':', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    return text.substr(start, text.find(':', start) - start);
}

struct RoadState {
    std::string settings;     // FAULTP11_FAIL|FAULTP11_PULL when last seen
    unsigned long calls = 0;  // every wrapped call since C_Initialize
    unsigned long named = 0;  // calls of the FAULTP11_FAIL function
};
RoadState g_road;

void Trace(const char* function, bool restart)
{
    const std::string path = Env("FAULTP11_TRACE");
    if (path.empty())
        return;
    if (FILE* file = std::fopen(path.c_str(), restart ? "w" : "a")) {
        std::fprintf(file, "%s\n", function);
        std::fclose(file);
    }
}

// Whether this call fails by FAULTP11_PULL or the colon form of
// FAULTP11_FAIL, and with what. Every wrapped call passes here once.
bool RoadFails(const char* function, CK_RV& rv)
{
    std::lock_guard guard(g_lock);
    const bool initialize = std::strcmp(function, "C_Initialize") == 0;
    const std::string fail = Env("FAULTP11_FAIL");
    const std::string pull = Env("FAULTP11_PULL");
    const std::string settings = fail + "|" + pull;
    if (initialize || settings != g_road.settings) {
        g_road = RoadState{settings};
    }
    Trace(function, initialize);
    const unsigned long call = ++g_road.calls;
    if (!pull.empty() && call >= Number(Field(pull, 0), ~0UL)) {
        rv = RvFromText(Field(pull, 1), CKR_DEVICE_REMOVED);
        return true;
    }
    if (fail.find(':') == std::string::npos || Field(fail, 0) != function)
        return false;
    const unsigned long nth = ++g_road.named;
    const std::string wanted = Field(fail, 2);
    if (!wanted.empty() && nth != Number(wanted, 0))
        return false;
    rv = RvFromText(Field(fail, 1), CKR_FUNCTION_FAILED);
    return true;
}

// Both kinds of fault: the road's, then the single-function knobs above.
bool Injected(const char* function, CK_RV& rv)
{
    return RoadFails(function, rv) || Fails(function, rv);
}

// ---- end of the road faults ----

// ---- Mechanisms and key attributes (FAULTP11_HIDE_MECHANISMS,
// FAULTP11_KEY_SIZES, FAULTP11_EXTRACTABLE_KEYS, FAULTP11_INSENSITIVE_KEYS,
// FAULTP11_REFUSE_ATTRIBUTE) ----

struct TypeName {
    const char* name;
    CK_ULONG type;
};
#define T(x) {#x, x}
const TypeName kTypeNames[] = {
    T(CKM_RSA_PKCS_KEY_PAIR_GEN), T(CKM_RSA_PKCS), T(CKM_SHA256_RSA_PKCS), T(CKM_SHA1_RSA_PKCS),
    T(CKM_SHA256_RSA_PKCS_PSS), T(CKM_RSA_PKCS_PSS), T(CKM_SHA256),
    T(CKA_EXTRACTABLE), T(CKA_SENSITIVE), T(CKA_TOKEN), T(CKA_PRIVATE), T(CKA_SIGN), T(CKA_DECRYPT), T(CKA_ID),
    T(CKA_LABEL), T(CKA_MODULUS_BITS), T(CKA_PUBLIC_EXPONENT),
};
#undef T

CK_ULONG TypeFromText(const std::string& text)
{
    for (const TypeName& n : kTypeNames)
        if (text == n.name)
            return n.type;
    return std::strtoul(text.c_str(), nullptr, 0);
}

bool Hidden(CK_MECHANISM_TYPE type)
{
    const std::string list = Env("FAULTP11_HIDE_MECHANISMS");
    std::size_t start = 0;
    while (start <= list.size() && !list.empty()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        if (end > start && TypeFromText(list.substr(start, end - start)) == type)
            return true;
        start = end + 1;
    }
    return false;
}

bool Holds(const CK_ATTRIBUTE* attrs, CK_ULONG count, CK_ATTRIBUTE_TYPE type)
{
    for (CK_ULONG i = 0; attrs && i < count; ++i)
        if (attrs[i].type == type)
            return true;
    return false;
}

// The private key's template with CKA_EXTRACTABLE and CKA_SENSITIVE forced
// as FAULTP11_EXTRACTABLE_KEYS and FAULTP11_INSENSITIVE_KEYS ask.
std::vector<CK_ATTRIBUTE> LooserPrivateTemplate(const CK_ATTRIBUTE* attrs, CK_ULONG count)
{
    static CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    const bool extractable = Env("FAULTP11_EXTRACTABLE_KEYS") == "1";
    const bool insensitive = Env("FAULTP11_INSENSITIVE_KEYS") == "1";
    std::vector<CK_ATTRIBUTE> result;
    for (CK_ULONG i = 0; attrs && i < count; ++i) {
        if ((extractable && attrs[i].type == CKA_EXTRACTABLE) || (insensitive && attrs[i].type == CKA_SENSITIVE))
            continue;
        result.push_back(attrs[i]);
    }
    if (extractable)
        result.push_back({CKA_EXTRACTABLE, &yes, sizeof yes});
    if (insensitive)
        result.push_back({CKA_SENSITIVE, &no, sizeof no});
    return result;
}

// ---- end of mechanisms and key attributes ----

#define FAULT(name)                 \
    do {                            \
        CK_RV fault_rv = CKR_OK;    \
        if (Injected(#name, fault_rv)) \
            return fault_rv;        \
    } while (0)

CK_RV Initialize(CK_VOID_PTR args)
{
    {
        std::lock_guard guard(g_lock);
        g_calls = 0;
        g_loginFailed = false;
        g_objectCreated = false;
    }
    CK_RV rv = CKR_OK;
    if (Injected("C_Initialize", rv)) {
        // A module that says it is started already is started: by another
        // library of the process, as far as the caller knows.
        if (rv == CKR_CRYPTOKI_ALREADY_INITIALIZED)
            g_target->C_Initialize(args);
        return rv;
    }
    return g_target->C_Initialize(args);
}
CK_RV GetInfo(CK_INFO_PTR info)
{
    FAULT(C_GetInfo);
    return g_target->C_GetInfo(info);
}
CK_RV GetSlotList(CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count)
{
    CK_RV rv = CKR_OK;
    if (Injected("C_GetSlotList", rv)) {
        if (rv == CKR_OK && count)
            *count = 0;
        return rv;
    }
    return g_target->C_GetSlotList(present, list, count);
}
CK_RV GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info)
{
    FAULT(C_GetSlotInfo);
    return g_target->C_GetSlotInfo(slot, info);
}
CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info)
{
    FAULT(C_GetTokenInfo);
    CK_RV rv = g_target->C_GetTokenInfo(slot, info);
    if (rv == CKR_OK && info)
        info->flags = ReportedTokenFlags(info->flags);
    return rv;
}
CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR app, CK_NOTIFY notify, CK_SESSION_HANDLE_PTR session)
{
    FAULT(C_OpenSession);
    return g_target->C_OpenSession(slot, flags, app, notify, session);
}
CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length)
{
    CK_RV rv = CKR_OK;
    if (!Injected("C_Login", rv))
        rv = g_target->C_Login(session, user, pin, length);
    if (rv != CKR_OK) {
        std::lock_guard guard(g_lock);
        g_loginFailed = true;
    }
    return rv;
}
CK_RV GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR pub, CK_ULONG pubCount,
                      CK_ATTRIBUTE_PTR priv, CK_ULONG privCount, CK_OBJECT_HANDLE_PTR pubKey,
                      CK_OBJECT_HANDLE_PTR privKey)
{
    FAULT(C_GenerateKeyPair);
    if (mechanism && Hidden(mechanism->mechanism))
        return CKR_MECHANISM_INVALID;
    const std::string refused = Env("FAULTP11_REFUSE_ATTRIBUTE");
    if (!refused.empty()) {
        const CK_ATTRIBUTE_TYPE type = TypeFromText(Field(refused, 0));
        if (Holds(pub, pubCount, type) || Holds(priv, privCount, type))
            return RvFromText(Field(refused, 1), CKR_ATTRIBUTE_TYPE_INVALID);
    }
    std::vector<CK_ATTRIBUTE> privateTemplate = LooserPrivateTemplate(priv, privCount);
    return g_target->C_GenerateKeyPair(session, mechanism, pub, pubCount, privateTemplate.data(),
                                       static_cast<CK_ULONG>(privateTemplate.size()), pubKey, privKey);
}
CK_RV GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attrs, CK_ULONG count)
{
    FAULT(C_GetAttributeValue);
    CK_RV rv = g_target->C_GetAttributeValue(session, object, attrs, count);
    if (rv == CKR_OK)
        AlterReadBack(session, object, attrs, count);
    return rv;
}
CK_RV SignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key)
{
    FAULT(C_SignInit);
    if (mechanism && Hidden(mechanism->mechanism))
        return CKR_MECHANISM_INVALID;
    return g_target->C_SignInit(session, mechanism, key);
}
CK_RV Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR sig, CK_ULONG_PTR sigLength)
{
    FAULT(C_Sign);
    const CK_RV rv = g_target->C_Sign(session, data, length, sig, sigLength);
    if (rv == CKR_OK && sig && sigLength && *sigLength > 0 && Env("FAULTP11_ALTER_SIGNATURE") == "1")
        sig[*sigLength - 1] ^= 0x01;
    return rv;
}
CK_RV FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attrs, CK_ULONG count)
{
    FAULT(C_FindObjectsInit);
    return g_target->C_FindObjectsInit(session, attrs, count);
}
CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max, CK_ULONG_PTR count)
{
    CK_RV rv = CKR_OK;
    if (Injected("C_FindObjects", rv)) {
        if (rv == CKR_OK && count)
            *count = 0;
        return rv;
    }
    return g_target->C_FindObjects(session, objects, max, count);
}
CK_RV FindObjectsFinal(CK_SESSION_HANDLE session)
{
    CK_RV rv = CKR_OK;
    if (Injected("C_FindObjectsFinal", rv)) {
        g_target->C_FindObjectsFinal(session);  // the search still ends
        return rv;
    }
    return g_target->C_FindObjectsFinal(session);
}
CK_RV CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attrs, CK_ULONG count, CK_OBJECT_HANDLE_PTR object)
{
    FAULT(C_CreateObject);
    CK_RV rv = g_target->C_CreateObject(session, attrs, count, object);
    if (rv == CKR_OK) {
        std::lock_guard guard(g_lock);
        g_objectCreated = true;
    }
    return rv;
}


// ---- The rest of the road, wrapped for FAULTP11_FAIL, FAULTP11_PULL and
// FAULTP11_TRACE only ----
CK_RV Finalize(CK_VOID_PTR reserved)
{
    FAULT(C_Finalize);
    return g_target->C_Finalize(reserved);
}
CK_RV GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count)
{
    FAULT(C_GetMechanismList);
    if (Env("FAULTP11_HIDE_MECHANISMS").empty())
        return g_target->C_GetMechanismList(slot, list, count);
    if (!count)
        return CKR_ARGUMENTS_BAD;
    CK_ULONG all = 0;
    CK_RV rv = g_target->C_GetMechanismList(slot, nullptr, &all);
    if (rv != CKR_OK)
        return rv;
    std::vector<CK_MECHANISM_TYPE> types(all);
    rv = g_target->C_GetMechanismList(slot, types.data(), &all);
    if (rv != CKR_OK)
        return rv;
    types.resize(std::min<CK_ULONG>(all, types.size()));
    std::vector<CK_MECHANISM_TYPE> shown;
    for (CK_MECHANISM_TYPE type : types)
        if (!Hidden(type))
            shown.push_back(type);
    const CK_ULONG room = *count;
    *count = shown.size();
    if (!list)
        return CKR_OK;
    if (room < shown.size())
        return CKR_BUFFER_TOO_SMALL;
    std::copy(shown.begin(), shown.end(), list);
    return CKR_OK;
}
CK_RV GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info)
{
    FAULT(C_GetMechanismInfo);
    if (Hidden(type))
        return CKR_MECHANISM_INVALID;
    const CK_RV rv = g_target->C_GetMechanismInfo(slot, type, info);
    const std::string sizes = Env("FAULTP11_KEY_SIZES");
    if (rv == CKR_OK && info && type == CKM_RSA_PKCS_KEY_PAIR_GEN && !sizes.empty()) {
        info->ulMinKeySize = Number(Field(sizes, 0), 0);
        info->ulMaxKeySize = Number(Field(sizes, 1), 0);
    }
    return rv;
}
CK_RV CloseSession(CK_SESSION_HANDLE session)
{
    FAULT(C_CloseSession);
    return g_target->C_CloseSession(session);
}
CK_RV CloseAllSessions(CK_SLOT_ID slot)
{
    FAULT(C_CloseAllSessions);
    return g_target->C_CloseAllSessions(slot);
}
CK_RV GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info)
{
    FAULT(C_GetSessionInfo);
    return g_target->C_GetSessionInfo(session, info);
}
CK_RV Logout(CK_SESSION_HANDLE session)
{
    FAULT(C_Logout);
    return g_target->C_Logout(session);
}
CK_RV DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object)
{
    FAULT(C_DestroyObject);
    return g_target->C_DestroyObject(session, object);
}
// ---- end of the rest of the road ----

// ---- Calls that never return (FAULTP11_HANG=<function>: C_Initialize,
// C_GetInfo, C_GetSlotList, C_GetSlotInfo, C_GetTokenInfo or
// C_GetMechanismList), for the time
// limits of the listing and the token check. The call sleeps for good rather
// than waiting on a condition: nothing of the process's exit can wake or
// destroy what it waits on. Installed over whatever the list holds. ----
[[noreturn]] void HangForever()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
bool Hangs(const char* function)
{
    return Env("FAULTP11_HANG") == function;
}
struct Hung {
    CK_C_Initialize initialize;
    CK_C_GetInfo getInfo;
    CK_C_GetSlotList getSlotList;
    CK_C_GetSlotInfo getSlotInfo;
    CK_C_GetTokenInfo getTokenInfo;
    CK_C_GetMechanismList getMechanismList;
};
Hung g_hung{};
void InstallHangs(CK_FUNCTION_LIST& list)
{
    if (g_hung.initialize)
        return;
    g_hung = {list.C_Initialize,  list.C_GetInfo,      list.C_GetSlotList,
              list.C_GetSlotInfo, list.C_GetTokenInfo, list.C_GetMechanismList};
    list.C_Initialize = [](CK_VOID_PTR args) {
        if (Hangs("C_Initialize"))
            HangForever();
        return g_hung.initialize(args);
    };
    list.C_GetInfo = [](CK_INFO_PTR info) {
        if (Hangs("C_GetInfo"))
            HangForever();
        return g_hung.getInfo(info);
    };
    list.C_GetSlotList = [](CK_BBOOL present, CK_SLOT_ID_PTR ids, CK_ULONG_PTR count) {
        if (Hangs("C_GetSlotList"))
            HangForever();
        return g_hung.getSlotList(present, ids, count);
    };
    list.C_GetSlotInfo = [](CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
        if (Hangs("C_GetSlotInfo"))
            HangForever();
        return g_hung.getSlotInfo(slot, info);
    };
    list.C_GetTokenInfo = [](CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
        if (Hangs("C_GetTokenInfo"))
            HangForever();
        return g_hung.getTokenInfo(slot, info);
    };
    list.C_GetMechanismList = [](CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR types, CK_ULONG_PTR count) {
        if (Hangs("C_GetMechanismList"))
            HangForever();
        return g_hung.getMechanismList(slot, types, count);
    };
}
// ---- end of the hanging calls ----

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void faultp11_Reset()
{
    std::lock_guard guard(g_lock);
    g_calls = 0;
}

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    if (!list)
        return CKR_ARGUMENTS_BAD;
    if (!g_target) {
        std::string path = Env("FAULTP11_TARGET");
        if (path.empty())
            path = FAULTP11_DEFAULT_TARGET;
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return CKR_GENERAL_ERROR;
        auto get = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library, "C_GetFunctionList"));
        if (!get || get(&g_target) != CKR_OK || !g_target)
            return CKR_GENERAL_ERROR;
        g_list = *g_target;
        g_list.C_Initialize = Initialize;
        g_list.C_GetInfo = GetInfo;
        g_list.C_GetSlotList = GetSlotList;
        g_list.C_GetSlotInfo = GetSlotInfo;
        g_list.C_GetTokenInfo = GetTokenInfo;
        g_list.C_OpenSession = OpenSession;
        g_list.C_Login = Login;
        g_list.C_GenerateKeyPair = GenerateKeyPair;
        g_list.C_GetAttributeValue = GetAttributeValue;
        g_list.C_SignInit = SignInit;
        g_list.C_Sign = Sign;
        g_list.C_FindObjectsInit = FindObjectsInit;
        g_list.C_FindObjects = FindObjects;
        g_list.C_FindObjectsFinal = FindObjectsFinal;
        g_list.C_CreateObject = CreateObject;
        // The rest of the road (see above).
        g_list.C_Finalize = Finalize;
        g_list.C_GetMechanismList = GetMechanismList;
        g_list.C_GetMechanismInfo = GetMechanismInfo;
        g_list.C_CloseSession = CloseSession;
        g_list.C_CloseAllSessions = CloseAllSessions;
        g_list.C_GetSessionInfo = GetSessionInfo;
        g_list.C_Logout = Logout;
        g_list.C_DestroyObject = DestroyObject;
    }
    InstallHangs(g_list);  // FAULTP11_HANG (see above)
    static CK_FUNCTION_LIST holed;
    const std::string hole = Env("FAULTP11_NULL");
    if (hole.empty()) {
        *list = &g_list;
        return CKR_OK;
    }
    holed = g_list;
#define HOLE(name)        \
    if (hole == #name)    \
        holed.name = nullptr;
    HOLE(C_GetInfo)
    HOLE(C_Sign)
    HOLE(C_FindObjectsFinal)
    HOLE(C_CreateObject)
#undef HOLE
    *list = &holed;
    return CKR_OK;
}

}  // extern "C"
