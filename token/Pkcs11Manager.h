#pragma once
// Loading a vendor's PKCS#11 module and listing its slots that hold a token.
#include <memory>
#include <string>

#include "token/Pkcs11Slot.h"

class PKCS11Manager {
public:
    // Loads and initialises the module at modulePath and makes it the current
    // module. Returns the manager instance (made on the first success and
    // kept until QuerySlots finds no slot), or null on failure, in which case
    // there is no current module.
    static std::shared_ptr<PKCS11Manager> Create(const std::wstring& modulePath);

    // Appends the current module's slots holding a token to slots. Returns
    // the number of such slots reported by the module; 0 when there is none,
    // the query fails or there is no current module.
    static unsigned long QuerySlots(SlotList& slots);

    // The provider listing: fills TokenListingMap (token/ProviderCatalogue.h).
    // Always returns false.
    bool GetTokenListingName();

    // The token password, set by the key-generation driver before Login.
    std::wstring PIN;
};

// The manager made at start-up, on which the provider listing runs.
extern PKCS11Manager thePKCS11Manager;
