/*
 * Builds a throwaway SoftHSM2 setup for tests. The constructor writes a private config, points
 * SOFTHSM2_CONF at it and initialises a token with softhsm2-util, and the destructor restores the
 * variable. TokenSession loads the same module through LoadPkcs11Module and re-initialises it so
 * that it reads that config. It then finds the token by label, logs in, and lists objects through
 * ReadTokenObject or makes RSA key pairs. Vendor links and provider registries are files under the
 * fixture's temporary directory, so they are removed together with it.
 */
#include "tests/support/SoftHsmToken.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>


namespace fs = std::filesystem;

namespace {

// Turns any return value other than CKR_OK into a std::runtime_error naming the call and the
// numeric code.
void Check(CK_RV rv, const char* what)
{
    if (rv != CKR_OK)
        throw std::runtime_error(std::string(what) + " returned " + std::to_string(rv));
}

}  // namespace

CK_FUNCTION_LIST* LoadPkcs11Module(const std::string& path)
{
    // Kept loaded: the code under test shares the same module instance.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw std::runtime_error("cannot load " + path);
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library, "C_GetFunctionList"));
    if (!getList)
        throw std::runtime_error("no C_GetFunctionList in " + path);
    CK_FUNCTION_LIST* f = nullptr;
    // A module may return without setting f, so a null result is possible even after CKR_OK.
    Check(getList(&f), "C_GetFunctionList");
    return f;
}

SoftHsmToken::SoftHsmToken(std::string label, std::string userPin, std::string soPin)
    : label_(std::move(label)), userPin_(std::move(userPin)), soPin_(std::move(soPin))
{
    // The earlier value is saved before setenv overwrites it, so the destructor can put it back or
    // unset the variable if there was none.
    if (const char* old = std::getenv("SOFTHSM2_CONF")) {
        hadConf_ = true;
        oldConf_ = old;
    }
    fs::create_directories(dir_.path() / "tokens");
    {
        std::ofstream conf(configPath());
        conf << "directories.tokendir = " << (dir_.path() / "tokens").string() << "\n"
             << "objectstore.backend = file\n"
             << "log.level = ERROR\n"
             << "slots.removable = false\n";
    }
    ::setenv("SOFTHSM2_CONF", configPath().c_str(), 1);
    // This runs after setenv, so the tool picks up this fixture's config and puts the token in its
    // token directory.
    AddToken(label_, userPin_, soPin_);
}

SoftHsmToken::~SoftHsmToken()
{
    if (hadConf_)
        ::setenv("SOFTHSM2_CONF", oldConf_.c_str(), 1);
    else
        ::unsetenv("SOFTHSM2_CONF");
}

void SoftHsmToken::AddToken(const std::string& label, const std::string& userPin, const std::string& soPin)
{
    int rc = RunProgram({"softhsm2-util", "--init-token", "--free", "--label", label, "--pin", userPin,
                         "--so-pin", soPin},
                        dir_.path() / "softhsm2-util.out");
    // Any nonzero exit status throws, so a constructed fixture always has its first token.
    if (rc != 0)
        throw std::runtime_error("softhsm2-util --init-token failed for " + label);
}

fs::path SoftHsmToken::InstallModuleAs(const std::string& vendorDir, const std::string& moduleFileName)
{
    fs::path dir = dir_.path() / "vendors" / vendorDir;
    fs::create_directories(dir);
    std::error_code ec;
    // create_symlink throws if the name already exists, so an earlier link is removed first; ec
    // swallows the error when there is nothing to remove.
    fs::remove(dir / moduleFileName, ec);
    fs::create_symlink(ModulePath(), dir / moduleFileName);
    return dir;
}

fs::path SoftHsmToken::WriteProviderRegistry(const std::vector<Provider>& providers)
{
    // The pre-increment numbers the directories registry-1, registry-2 and so on, so each call
    // gets a directory of its own.
    fs::path dir = dir_.path() / ("registry-" + std::to_string(++registries_));
    fs::create_directories(dir);
    int index = 0;
    for (const auto& p : providers) {
        char file[32];
        // Zero-padded names (000.provider, 001.provider, …) sort by name in the same order as the
        // vector.
        std::snprintf(file, sizeof file, "%03d.provider", index++);
        std::ofstream out(dir / file, std::ios::binary);
        out << "Name=" << p.name << "\n"
            << "Image Path=" << p.imagePath << "\n";
    }
    return dir;
}

bool SoftHsmToken::FindSlot(CK_FUNCTION_LIST* f, const std::string& tokenLabel, CK_SLOT_ID& slot)
{
    return FindTokenSlot(f, tokenLabel, slot);
}

SoftHsmToken::TokenSession::TokenSession(const std::string& tokenLabel, const std::string& userPin)
{
    f_ = LoadPkcs11Module(ModulePath());
    // The result is ignored because it fails when the module was never initialised. Finalising
    // first makes C_Initialize read SOFTHSM2_CONF again.
    f_->C_Finalize(nullptr);
    Check(f_->C_Initialize(nullptr), "C_Initialize");
    if (!FindSlot(f_, tokenLabel, slot_))
        throw std::runtime_error("no token labelled " + tokenLabel);
    Check(f_->C_OpenSession(slot_, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session_),
          "C_OpenSession");
    // C_Login takes a non-const pointer, so the PIN is copied into a mutable string.
    std::string pin = userPin;
    Check(f_->C_Login(session_, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(pin.data()), pin.size()), "C_Login");
}

SoftHsmToken::TokenSession::~TokenSession()
{
    // Only the session is closed; the module stays initialised for whoever uses it next.
    if (session_ != CK_INVALID_HANDLE)
        f_->C_CloseSession(session_);
}

SoftHsmToken::Object ReadTokenObject(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE h)
{
    SoftHsmToken::Object o;
    auto cls = ReadAttribute(f, session, h, CKA_CLASS);
    // If CKA_CLASS cannot be read, objectClass keeps its all-ones default. No branch below matches
    // it, so only id and label are filled.
    if (cls.size() == sizeof(CK_OBJECT_CLASS))
        std::memcpy(&o.objectClass, cls.data(), sizeof o.objectClass);
    o.id = ReadAttribute(f, session, h, CKA_ID);
    o.label = ReadAttribute(f, session, h, CKA_LABEL);
    if (o.objectClass == CKO_PUBLIC_KEY || o.objectClass == CKO_PRIVATE_KEY) {
        o.modulus = ReadAttribute(f, session, h, CKA_MODULUS);
        o.publicExponent = ReadAttribute(f, session, h, CKA_PUBLIC_EXPONENT);
        auto bits = ReadAttribute(f, session, h, CKA_MODULUS_BITS);
        // A size check guards the copy; when the attribute is missing, modulusBits stays 0.
        if (bits.size() == sizeof(CK_ULONG))
            std::memcpy(&o.modulusBits, bits.data(), sizeof o.modulusBits);
    } else if (o.objectClass == CKO_CERTIFICATE) {
        o.value = ReadAttribute(f, session, h, CKA_VALUE);
        o.subject = ReadAttribute(f, session, h, CKA_SUBJECT);
        o.issuer = ReadAttribute(f, session, h, CKA_ISSUER);
        o.serialNumber = ReadAttribute(f, session, h, CKA_SERIAL_NUMBER);
    }
    return o;
}

std::vector<SoftHsmToken::Object> SoftHsmToken::TokenSession::Objects() const
{
    // An empty template matches every object the logged-in session can see.
    Check(f_->C_FindObjectsInit(session_, nullptr, 0), "C_FindObjectsInit");
    std::vector<CK_OBJECT_HANDLE> handles;
    for (;;) {
        CK_OBJECT_HANDLE h[16];
        CK_ULONG n = 0;
        // Handles come in batches of up to 16 until a call returns none. For example, 20 objects
        // take three calls returning 16, 4 and 0.
        Check(f_->C_FindObjects(session_, h, 16, &n), "C_FindObjects");
        if (n == 0)
            break;
        handles.insert(handles.end(), h, h + n);
    }
    // Attributes are read only after the search has ended, from the collected handles.
    f_->C_FindObjectsFinal(session_);

    std::vector<Object> objects;
    for (auto h : handles)
        objects.push_back(ReadTokenObject(f_, session_, h));
    return objects;
}

void SoftHsmToken::TokenSession::GenerateRsaKeyPair(const std::vector<unsigned char>& id, const std::string& label,
                                                    CK_ULONG bits, CK_OBJECT_HANDLE* publicKey,
                                                    CK_OBJECT_HANDLE* privateKey) const
{
    CK_BBOOL yes = CK_TRUE;
    CK_BYTE exponent[] = {1, 0, 1};
    // CK_ATTRIBUTE holds non-const pointers, so id and label are copied into local buffers that
    // live until the call returns.
    std::vector<unsigned char> idCopy = id;
    std::string labelCopy = label;
    CK_ATTRIBUTE pub[] = {
        {CKA_ID, idCopy.data(), idCopy.size()},
        {CKA_LABEL, labelCopy.data(), labelCopy.size()},
        {CKA_TOKEN, &yes, 1},
        {CKA_VERIFY, &yes, 1},
        {CKA_MODULUS_BITS, &bits, sizeof bits},
        {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
    };
    CK_ATTRIBUTE priv[] = {
        {CKA_ID, idCopy.data(), idCopy.size()},
        {CKA_LABEL, labelCopy.data(), labelCopy.size()},
        {CKA_TOKEN, &yes, 1},
        {CKA_PRIVATE, &yes, 1},
        {CKA_SENSITIVE, &yes, 1},
        {CKA_SIGN, &yes, 1},
    };
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE pubHandle = 0, privHandle = 0;
    // Both counts, 6, must match the lengths of the pub and priv arrays above.
    Check(f_->C_GenerateKeyPair(session_, &mechanism, pub, 6, priv, 6, &pubHandle, &privHandle),
          "C_GenerateKeyPair");
    if (publicKey)
        *publicKey = pubHandle;
    if (privateKey)
        *privateKey = privHandle;
}
