#pragma once
// The token check: for every provider source entry, what was found and what
// happened when its module was tried, in plain structs, and a text report of
// it. It asks for no PIN and reads nothing secret from a token: labels,
// models, serial numbers and the PIN state flags only.
//
// Trying a module initialises it as the provider listing does (C_Finalize,
// then C_Initialize); a module that initialised stays loaded until the
// process ends. It must not run while a download uses a module.
#include "base/Pkcs11Api.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "providers/ProviderSources.h"
#include "token/TokenMechanisms.h"

struct SlotCheck {
    CK_SLOT_ID id = 0;
    CK_RV slotInfoRv = CKR_OK;
    std::string description;
    bool tokenPresent = false;
    std::optional<CK_RV> tokenInfoRv;  // asked only when a token is present
    std::string label, manufacturer, model, serial;
    CK_FLAGS tokenFlags = 0;
    // What the token offers for the enrolment; read when a token is present.
    std::optional<TokenMechanisms> mechanisms;

    // Why the enrolment cannot use this token, in plain words; empty when it
    // can: it must describe itself, make a 2048-bit RSA key pair, sign with
    // RSA over SHA-256, and have a user PIN that is set and not locked.
    std::string CannotBeUsed() const;
    // A token nobody has set up (not initialised): the enrolment passes over it.
    bool Blank() const;
};

struct ModuleCheck {
    bool loaded = false;
    std::string loadError;  // the loader's own text
    bool refused = false;   // not handed to the loader: a relative path or a file others can change
    // The module call that did not return within ModuleCallLimit(); the rest
    // of the check is then unknown.
    std::optional<std::string> unansweredCall;
    bool hasGetFunctionList = false;
    std::optional<CK_RV> getFunctionListRv;
    std::vector<std::string> missingFunctions;  // entries the enrolment calls that the module leaves empty
    std::optional<CK_RV> initializeRv;
    std::optional<CK_RV> getInfoRv;
    std::string libraryDescription, libraryManufacturer;
    std::optional<CK_RV> slotListRv;          // C_GetSlotList over all slots
    std::optional<CK_RV> tokenSlotListRv;     // C_GetSlotList over slots with a token
    std::vector<CK_SLOT_ID> tokenSlots;
    std::vector<SlotCheck> slotChecks;  // every slot ("slots" is a Qt keyword)

    // Whether the provider listing would list it: the module starts and
    // shows at least one slot with a token.
    bool ShowsToken() const;
    // Why not, in plain words; empty when it shows a token.
    std::string WhyNoToken() const;
    // The slots with a token present.
    std::vector<const SlotCheck*> Tokens() const;
    // Whether some token it shows can be used for the enrolment.
    bool HasUsableToken() const;
};

// Loads and tries the module at path (UTF-8), within the module time limit
// (token/ModuleCallLimit.h): a module that does not answer is left to its
// stuck call and reported as such.
ModuleCheck CheckModule(const std::string& path);

struct EntryCheck {
    ProviderSourceEntry entry;
    std::optional<ModuleCheck> module;  // none when the entry was not tried
    int sameModuleAs = -1;              // index of an earlier entry that tried the same module
    bool listed = false;
    std::string outcome;                // why it is or is not listed
};

struct TokenCheckReport {
    std::vector<std::string> notes;
    std::vector<EntryCheck> entries;
    ProviderMap listed;  // what the provider list would hold
};

// The check over given sources, and over the sources found at locations.
TokenCheckReport CheckProviderSources(const ProviderSources& sources);
TokenCheckReport RunTokenCheck(const ProviderLocations& locations);

// The report as text, one fact a line.
std::string RenderTokenCheck(const TokenCheckReport& report);

// The two mechanism lines of a token, e.g. "yes (RSA key sizes 1024 to
// 16384 bits)" and "on the token (CKM_SHA256_RSA_PKCS)".
std::string KeyPairGenerationText(const TokenMechanisms& mechanisms);
std::string SigningText(const TokenMechanisms& mechanisms);

// The PIN state read from token flags, e.g. "user PIN set; final try".
std::string PinStateText(CK_FLAGS tokenFlags);
