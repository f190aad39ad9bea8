#pragma once
// Loading a vendor's PKCS#11 module and listing its slots that hold a token.
#include <memory>
#include <string>

#include "providers/ProviderLocations.h"
#include "token/Pkcs11Slot.h"

enum class ProbeOutcome { ShowsToken, NoToken, NoAnswer };

struct ProbeResult {
    ProbeOutcome outcome = ProbeOutcome::NoToken;
    std::string call;  // NoAnswer: the module call that did not return
};

class PKCS11Manager {
public:
    // Loads and initialises the module at modulePath and makes it the current
    // module. Returns the manager instance (made on the first success and
    // kept until QuerySlots finds no slot), or null on failure, in which case
    // there is no current module. A module whose C_Initialize succeeded is
    // finalised before it is unloaded on a later failure. A module stuck in
    // a call of the listing is not called again.
    static std::shared_ptr<PKCS11Manager> Create(const std::wstring& modulePath);

    // Appends the current module's slots holding a token to slots. Returns
    // the number of such slots reported by the module; 0 when there is none,
    // the query fails or there is no current module.
    static unsigned long QuerySlots(SlotList& slots);

    // Create followed by QuerySlots for the provider listing, with the
    // module's calls on a thread of their own that is given up past
    // ModuleCallLimit() (token/ModuleCallLimit.h): a module that does not
    // answer is left stuck and reported, not waited for. A module already
    // stuck answers NoAnswer at once. The slots found are not kept.
    static ProbeResult ProbeWithinLimit(const std::wstring& modulePath);

    // The provider listing over the locations of thePKCS11Manager, whichever
    // manager it is asked through: fills TokenListingMap and
    // UnansweredProviders (providers/ProviderCatalogue.h). Always returns
    // false.
    bool GetTokenListingName();

    // The token password, set by the key-generation driver before Login.
    std::wstring PIN;

    // Where the provider listing looks for providers: this machine's places
    // unless a test gives folders of its own.
    ProviderLocations locations;
};

// The manager made at start-up, on which the provider listing runs.
extern PKCS11Manager thePKCS11Manager;
