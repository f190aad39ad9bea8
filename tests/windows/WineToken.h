#pragma once
// A SoftHSM2 token of the test's own on Windows (under wine, its prefix's C:
// drive): a fresh folder holding the token store and a softhsm2.conf,
// SOFTHSM2_CONF pointing at that file while the fixture lives, and one token
// made through the module's own C_InitToken and C_InitPIN, with a random
// user PIN. It can put copies of the module under a vendor's file name into
// a folder of its own, and read the token afterwards through a session of
// its own.
//
// The module is softhsm2.dll from QUILLET_SOFTHSM2_DLL (a Windows path) or,
// without it, the first softhsm2.dll on the search path (under wine the
// libraries' prefix is on it). It is copied, with the DLLs it needs, into a
// folder of this program: the program's loader takes a module's
// dependencies from the module's own folder and System32 only, and refuses a
// module in a folder others can change (Z:\tmp is one).
//
// SoftHSM2 reads SOFTHSM2_CONF in C_Initialize: code under test that calls
// C_Finalize and C_Initialize (PKCS11Manager::Create does) sees this token.
// Modules the code under test loaded stay loaded until the program ends, so
// the folders of a program lie below C:\quillet-wine-tokens\<process id>:
// a token's own folder goes with its fixture, the module copies are removed
// by the next program once this one has ended.
#include "base/Pkcs11Api.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class WineToken {
public:
    explicit WineToken(std::string label = "Quillet Wine");
    ~WineToken();
    WineToken(const WineToken&) = delete;
    WineToken& operator=(const WineToken&) = delete;

    // The program's copy of softhsm2.dll (full Windows path).
    static std::filesystem::path ModulePath();
    // The module and the DLLs it needs copied into a fresh folder of this
    // program, the module named fileName; returns that folder.
    static std::filesystem::path InstallModuleAs(const std::wstring& fileName);

    const std::string& label() const { return label_; }
    const std::string& userPin() const { return userPin_; }
    const std::string& soPin() const { return soPin_; }
    const std::filesystem::path& folder() const { return folder_; }

    // An object on the token as the inspection reads it (attributes the
    // token does not give stay empty).
    struct Object {
        CK_OBJECT_CLASS objectClass = ~CK_OBJECT_CLASS(0);
        std::vector<unsigned char> id, label;
        std::vector<unsigned char> modulus;  // RSA keys
        std::vector<unsigned char> value;    // certificates: DER
        std::vector<unsigned char> sensitive, extractable;  // private keys: one CK_BBOOL each
    };

    // A logged-in session on this token through the module at ModulePath().
    // Opening it finalises and initialises the module again, so sessions of
    // the code under test end.
    class Session {
    public:
        explicit Session(const WineToken& token);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;
        std::vector<Object> Objects() const;

    private:
        CK_FUNCTION_LIST* f_ = nullptr;
        CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
    };
    std::vector<Object> Objects() const { return Session(*this).Objects(); }
    // Those of objects that are of one class.
    static std::vector<Object> OfClass(const std::vector<Object>& objects, CK_OBJECT_CLASS objectClass);

    // The module's function list, loaded from ModulePath() and kept loaded
    // (the code under test shares that module).
    static CK_FUNCTION_LIST* Functions();
    // Ends the use of the token store by a module copy that the code under
    // test loaded (when it is loaded), so that the store's files can go.
    static void FinalizeModuleAt(const std::filesystem::path& module);
    // The slot whose token carries label, through an initialised module.
    static bool FindSlot(CK_FUNCTION_LIST* f, const std::string& label, CK_SLOT_ID& slot);

private:
    std::string label_, userPin_, soPin_;
    std::filesystem::path folder_;
    bool hadConf_ = false;
    std::wstring oldConf_;
};
