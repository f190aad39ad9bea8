#pragma once
// The token check as a subscriber reads it: one row per module or token with
// a plain status and a sentence or two saying why, and what the subscriber
// may do about it (map a registered module to a provider, or undo such a
// mapping). The full text report (tokencheck/TokenCheck.h) stays the one for
// support.
#include <string>
#include <vector>

#include "platform/UserModuleMapping.h"
#include "tokencheck/TokenCheck.h"

enum class RowStatus {
    Ready,          // listed, and the enrolment can use the token
    CannotBeUsed,   // listed, but the token lacks what the enrolment needs
    NoToken,        // the module works and shows no token
    NotLoaded,      // the library does not load or is no usable PKCS#11 module
    NotWorking,     // the module loads but does not start or answer
    NoAnswer,       // a module call did not return within the time limit
    NotSupported,   // no supported provider
    Refused,        // left out: others could change the file
    ListedAlready,  // its provider name is listed through an earlier entry
    NotRead,        // a mapping file of the user's that the module list does not hold
    Skipped,        // anything else left out
};

enum class RowAction { None, MapToProvider, RemoveMapping };

struct TokenCheckRow {
    std::string title;        // the provider name, else what the source calls it
    std::string token;        // for a token row: label, model and serial number
    RowStatus status = RowStatus::Skipped;
    std::string explanation;  // plain sentences
    std::string source;       // where it was found, and its module library
    RowAction action = RowAction::None;
    std::string moduleName;   // p11-kit's name of the module (or of the mapping)
    std::string library;      // the module library, for a mapping
};

// "Ready", "Cannot be used", "No token", "Not loaded"...
std::string RowStatusText(RowStatus status);

// The rows of a report; mappings are the user's mapping files
// (platform/UserModuleMapping.h), to offer removal and to tell which
// registered modules are mapped already.
std::vector<TokenCheckRow> TokenCheckRows(const TokenCheckReport& report,
                                          const std::vector<UserModuleMapping>& mappings);
