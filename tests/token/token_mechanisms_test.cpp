// The enrolment's verdict on a token's mechanisms, read from SoftHSM2 and
// from the fault module over it hiding or narrowing what SoftHSM2 offers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/SoftHsmToken.h"
#include "token/TokenMechanisms.h"

namespace {

// A name and value pair for one variable the fault module reads. Both pointers are kept as given,
// so they must outlive the FaultSettings holding them; every row below uses string literals.
struct Setting {
    const char* name;
    const char* value;
};

// Sets the fault module's variables for the life of the object.
class FaultSettings {
public:
    // Each variable is set in list order with overwrite on (third argument 1), so a name listed
    // twice ends with its later value.
    explicit FaultSettings(std::vector<Setting> settings) : settings_(std::move(settings))
    {
        for (const Setting& s : settings_)
            ::setenv(s.name, s.value, 1);
    }
    // Each name is removed rather than restored, so a value a variable had before the object was
    // made is gone afterwards.
    ~FaultSettings()
    {
        for (const Setting& s : settings_)
            ::unsetenv(s.name);
    }
    // Copying is deleted because two copies would both unset the same names, clearing them under
    // the copy still alive.
    FaultSettings(const FaultSettings&) = delete;
    FaultSettings& operator=(const FaultSettings&) = delete;

private:
    std::vector<Setting> settings_;
};

// Finalises first so that the C_Initialize below returns CKR_OK even when an earlier Read left the
// module initialised. The finalise result is ignored because on a module not yet initialised it
// fails. If FindSlot misses, a failure is recorded but the mechanisms are still read from slot 0.
TokenMechanisms Read(const std::string& modulePath, const SoftHsmToken& token)
{
    CK_FUNCTION_LIST* f = LoadPkcs11Module(modulePath);
    f->C_Finalize(nullptr);
    EXPECT_EQ(f->C_Initialize(nullptr), CKR_OK);
    CK_SLOT_ID slot = 0;
    EXPECT_TRUE(SoftHsmToken::FindSlot(f, token.label(), slot));
    return ReadTokenMechanisms(f, slot);
}

// SoftHSM2 with no fault module in between is the baseline: key pair generation, SHA-256 RSA
// signing done on the token, and an empty Lacking().
TEST(TokenMechanisms, SoftHsmSignsSha256OnTheTokenAndMakes2048BitKeys)
{
    SoftHsmToken token;
    const TokenMechanisms m = Read(SoftHsmToken::ModulePath(), token);
    EXPECT_EQ(m.listRv, CKR_OK);
    EXPECT_TRUE(m.CanGenerateKeyPair());
    EXPECT_EQ(m.Signing(), Sha256RsaSigning::OnToken);
    EXPECT_EQ(m.Lacking(), "");
}

// One row: the settings applied, the verdict expected from CanGenerateKeyPair() and Signing(), and
// a part Lacking() must contain.
struct Case {
    const char* what;
    std::vector<Setting> settings;
    bool keyPair;
    Sha256RsaSigning signing;
    const char* lackingHolds;  // "" when nothing is lacking
};

TEST(TokenMechanisms, VerdictFollowsWhatTheTokenStates)
{
    // A key size range that excludes 2048 refuses key pair generation even though the mechanism is
    // listed. For example, 512:1024 and 3072:4096 both fail, while 0:0 (sizes not stated) is still
    // taken as able. Hiding only CKM_SHA256_RSA_PKCS falls back to signing through CKM_RSA_PKCS.
    const std::vector<Case> cases = {
        {"no SHA-256 RSA signing: through RSA-PKCS",
         {{"FAULTP11_HIDE_MECHANISMS", "CKM_SHA256_RSA_PKCS"}}, true, Sha256RsaSigning::ThroughRsaPkcs, ""},
        {"neither signing mechanism",
         {{"FAULTP11_HIDE_MECHANISMS", "CKM_SHA256_RSA_PKCS,CKM_RSA_PKCS"}}, true, Sha256RsaSigning::No,
         "cannot sign with RSA over SHA-256"},
        {"no key pair generation",
         {{"FAULTP11_HIDE_MECHANISMS", "CKM_RSA_PKCS_KEY_PAIR_GEN"}}, false, Sha256RsaSigning::OnToken,
         "no CKM_RSA_PKCS_KEY_PAIR_GEN"},
        {"keys up to 1024 bits",
         {{"FAULTP11_KEY_SIZES", "512:1024"}}, false, Sha256RsaSigning::OnToken,
         "cannot generate a 2048-bit RSA key pair (RSA key sizes 512 to 1024 bits)"},
        {"keys from 3072 bits",
         {{"FAULTP11_KEY_SIZES", "3072:4096"}}, false, Sha256RsaSigning::OnToken, "3072 to 4096 bits"},
        {"sizes not stated", {{"FAULTP11_KEY_SIZES", "0:0"}}, true, Sha256RsaSigning::OnToken, ""},
        {"list refused",
         {{"FAULTP11_FAIL", "C_GetMechanismList:CKR_DEVICE_ERROR"}}, false, Sha256RsaSigning::No,
         "C_GetMechanismList returned CKR_DEVICE_ERROR"},
        {"information refused for the key pair",
         {{"FAULTP11_FAIL", "C_GetMechanismInfo:CKR_GENERAL_ERROR:1"}}, false, Sha256RsaSigning::OnToken,
         "C_GetMechanismInfo returned CKR_GENERAL_ERROR"},
    };
    // A single token serves every row. The settings live only for one loop pass, so each Read sees
    // just that row's variables.
    SoftHsmToken token;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaultSettings settings(c.settings);
        const TokenMechanisms m = Read(FAULTP11_MODULE, token);
        EXPECT_EQ(m.CanGenerateKeyPair(), c.keyPair);
        EXPECT_EQ(m.Signing(), c.signing);
        // An empty lackingHolds demands Lacking() be exactly empty; otherwise only the named part
        // is searched for, not the whole text.
        if (*c.lackingHolds)
            EXPECT_NE(m.Lacking().find(c.lackingHolds), std::string::npos) << m.Lacking();
        else
            EXPECT_EQ(m.Lacking(), "");
    }
}

}  // namespace
