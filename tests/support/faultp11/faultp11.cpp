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
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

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

#define FAULT(name)                 \
    do {                            \
        CK_RV fault_rv = CKR_OK;    \
        if (Fails(#name, fault_rv)) \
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
    FAULT(C_Initialize);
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
    if (Fails("C_GetSlotList", rv)) {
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
    if (!Fails("C_Login", rv))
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
    return g_target->C_GenerateKeyPair(session, mechanism, pub, pubCount, priv, privCount, pubKey, privKey);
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
    return g_target->C_SignInit(session, mechanism, key);
}
CK_RV Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR sig, CK_ULONG_PTR sigLength)
{
    FAULT(C_Sign);
    return g_target->C_Sign(session, data, length, sig, sigLength);
}
CK_RV FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attrs, CK_ULONG count)
{
    FAULT(C_FindObjectsInit);
    return g_target->C_FindObjectsInit(session, attrs, count);
}
CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max, CK_ULONG_PTR count)
{
    CK_RV rv = CKR_OK;
    if (Fails("C_FindObjects", rv)) {
        if (rv == CKR_OK && count)
            *count = 0;
        return rv;
    }
    return g_target->C_FindObjects(session, objects, max, count);
}
CK_RV FindObjectsFinal(CK_SESSION_HANDLE session)
{
    CK_RV rv = CKR_OK;
    if (Fails("C_FindObjectsFinal", rv)) {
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
    }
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
