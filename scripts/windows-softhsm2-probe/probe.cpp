// Checks a PKCS#11 module DLL under wine the way the program uses one:
// loaded by full path, the function list, a token present, a user session
// and an RSA 2048 key pair made on the token.
//   probe.exe <full path of the DLL> <token label> <user PIN>
//   probe.exe --init <full path of the DLL> <token label> <SO PIN> <user PIN>
// --init initialises the first token that is not yet initialised through
// C_InitToken and C_InitPIN (for when the module's own tool is not at hand).
// The PINs are never printed. Exit code 0 when every step passed.
// Built from the top of the checkout with:
//   x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -I. \
//     -I/usr/include/p11-kit-1 scripts/windows-softhsm2-probe/probe.cpp -o probe.exe
#include "base/Pkcs11Api.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool ok(const char *step, CK_RV rv)
{
    std::printf("%-22s rv=0x%08lx%s\n", step, static_cast<unsigned long>(rv), rv == CKR_OK ? "" : "  FAILED");
    return rv == CKR_OK;
}

std::wstring widen(const char *text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    return out;
}

// The label as a token holds it: 32 bytes padded with spaces.
std::string padded(const std::string &label)
{
    std::string out = label.substr(0, 32);
    out.resize(32, ' ');
    return out;
}

CK_UTF8CHAR_PTR utf8(const std::string &s)
{
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>(s.data()));
}

}  // namespace

int main(int argc, char **argv)
{
    const bool init = argc > 1 && std::strcmp(argv[1], "--init") == 0;
    if ((init && argc != 6) || (!init && argc != 4)) {
        std::fprintf(stderr, "usage: probe [--init] <DLL> <label> [<SO PIN>] <user PIN>\n");
        return 2;
    }
    const std::wstring dll = widen(argv[init ? 2 : 1]);
    const std::string label = padded(argv[init ? 3 : 2]);
    const std::string soPin = init ? argv[4] : "";
    const std::string userPin = argv[init ? 5 : 3];

    std::printf("sizeof(CK_ULONG)=%u sizeof(CK_ATTRIBUTE)=%u sizeof(CK_MECHANISM)=%u sizeof(CK_TOKEN_INFO)=%u\n",
                unsigned(sizeof(CK_ULONG)), unsigned(sizeof(CK_ATTRIBUTE)), unsigned(sizeof(CK_MECHANISM)),
                unsigned(sizeof(CK_TOKEN_INFO)));

    // A full path only: never the search path.
    HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        std::printf("LoadLibraryExW failed: error %lu\n", GetLastError());
        return 1;
    }
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(
        reinterpret_cast<void *>(GetProcAddress(module, "C_GetFunctionList")));
    if (!getList) {
        std::printf("no C_GetFunctionList: error %lu\n", GetLastError());
        return 1;
    }
    CK_FUNCTION_LIST_PTR p = nullptr;
    if (!ok("C_GetFunctionList", getList(&p)))
        return 1;
    std::printf("cryptoki version %u.%u\n", p->version.major, p->version.minor);

    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    if (!ok("C_Initialize", p->C_Initialize(&args)))
        return 1;

    CK_INFO info{};
    if (ok("C_GetInfo", p->C_GetInfo(&info)))
        std::printf("  manufacturer '%.32s' library '%.32s' %u.%u\n", info.manufacturerID,
                    info.libraryDescription, info.libraryVersion.major, info.libraryVersion.minor);

    CK_ULONG count = 0;
    if (!ok("C_GetSlotList(count)", p->C_GetSlotList(CK_TRUE, nullptr, &count)))
        return 1;
    std::vector<CK_SLOT_ID> slots(count);
    if (!ok("C_GetSlotList", p->C_GetSlotList(CK_TRUE, slots.data(), &count)))
        return 1;
    slots.resize(count);

    CK_SLOT_ID slot = 0;
    bool found = false;
    for (CK_SLOT_ID s : slots) {
        CK_TOKEN_INFO ti{};
        if (p->C_GetTokenInfo(s, &ti) != CKR_OK)
            continue;
        const bool initialised = (ti.flags & CKF_TOKEN_INITIALIZED) != 0;
        std::printf("  slot %lu: label '%.32s' model '%.16s' serial '%.16s'%s\n", static_cast<unsigned long>(s),
                    ti.label, ti.model, ti.serialNumber, initialised ? "" : " (not initialised)");
        if (!found && ((init && !initialised) || (!init && initialised &&
                                                  std::memcmp(ti.label, label.data(), 32) == 0))) {
            slot = s;
            found = true;
        }
    }
    if (!found) {
        std::printf("no %s token\n", init ? "uninitialised" : "such");
        return 1;
    }

    if (init) {
        if (!ok("C_InitToken", p->C_InitToken(slot, utf8(soPin), soPin.size(), utf8(label))))
            return 1;
        CK_SESSION_HANDLE so = 0;
        if (!ok("C_OpenSession(SO)", p->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &so)) ||
            !ok("C_Login(SO)", p->C_Login(so, CKU_SO, utf8(soPin), soPin.size())) ||
            !ok("C_InitPIN", p->C_InitPIN(so, utf8(userPin), userPin.size())))
            return 1;
        p->C_Logout(so);
        p->C_CloseSession(so);
        // Slots are numbered anew once a token is initialised: find it by label.
        p->C_Finalize(nullptr);
        FreeLibrary(module);
        std::printf("token initialised\n");
        return 0;
    }

    CK_SESSION_HANDLE session = 0;
    if (!ok("C_OpenSession", p->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session)))
        return 1;
    if (!ok("C_Login", p->C_Login(session, CKU_USER, utf8(userPin), userPin.size())))
        return 1;

    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_ULONG bits = 2048;
    CK_BYTE exponent[] = {0x01, 0x00, 0x01};
    CK_BBOOL yes = CK_TRUE;
    CK_BYTE id[] = {0x51, 0x75};
    char keyLabel[] = "probe";
    CK_ATTRIBUTE pub[] = {
        {CKA_TOKEN, &yes, sizeof yes},          {CKA_VERIFY, &yes, sizeof yes},
        {CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
        {CKA_ID, id, sizeof id},                {CKA_LABEL, keyLabel, sizeof keyLabel - 1},
    };
    CK_ATTRIBUTE priv[] = {
        {CKA_TOKEN, &yes, sizeof yes},     {CKA_PRIVATE, &yes, sizeof yes}, {CKA_SENSITIVE, &yes, sizeof yes},
        {CKA_SIGN, &yes, sizeof yes},      {CKA_ID, id, sizeof id},         {CKA_LABEL, keyLabel, sizeof keyLabel - 1},
    };
    CK_OBJECT_HANDLE pubKey = 0, privKey = 0;
    const DWORD start = GetTickCount();
    if (!ok("C_GenerateKeyPair", p->C_GenerateKeyPair(session, &mechanism, pub, sizeof pub / sizeof *pub, priv,
                                                      sizeof priv / sizeof *priv, &pubKey, &privKey)))
        return 1;
    std::printf("  RSA 2048 in %lu ms\n", GetTickCount() - start);

    // The modulus back, and a signature by the private key.
    std::vector<CK_BYTE> modulus(512);
    CK_ATTRIBUTE mod{CKA_MODULUS, modulus.data(), static_cast<CK_ULONG>(modulus.size())};
    if (!ok("C_GetAttributeValue", p->C_GetAttributeValue(session, pubKey, &mod, 1)))
        return 1;
    std::printf("  modulus %lu bytes\n", static_cast<unsigned long>(mod.ulValueLen));
    CK_MECHANISM sign{CKM_SHA256_RSA_PKCS, nullptr, 0};
    CK_BYTE data[] = "probe";
    std::vector<CK_BYTE> signature(256);
    CK_ULONG signatureLen = static_cast<CK_ULONG>(signature.size());
    if (!ok("C_SignInit", p->C_SignInit(session, &sign, privKey)) ||
        !ok("C_Sign", p->C_Sign(session, data, sizeof data - 1, signature.data(), &signatureLen)))
        return 1;
    if (!ok("C_VerifyInit", p->C_VerifyInit(session, &sign, pubKey)) ||
        !ok("C_Verify", p->C_Verify(session, data, sizeof data - 1, signature.data(), signatureLen)))
        return 1;

    ok("C_Logout", p->C_Logout(session));
    ok("C_CloseSession", p->C_CloseSession(session));
    ok("C_Finalize", p->C_Finalize(nullptr));
    FreeLibrary(module);
    std::printf("all steps passed\n");
    return 0;
}
