#pragma once
// The token road as an administrator would script it (admin_road.sh:
// pkcs11-tool and openssl processes), timed beside Quillet's figures, and
// what both benchmarks share about the token between runs.
#include "base/Pkcs11Api.h"

#include <string>

#include "bench/token/BenchCa.h"
#include "bench/token/BenchClock.h"

class BenchToken;

struct Service {
    BenchCa ca;
    Sample spent;  // time spent issuing, taken out of the figures
};

// Takes every object off the token (not timed), so that each road starts
// from the same token store. reload: finalise and initialise the module
// first, to see objects other processes made.
void EmptyToken(CK_FUNCTION_LIST* f, const std::string& pin, bool reload);

// Runs the scripted road rounds times and prints it beside Quillet's medians
// (whole road and road without key generation, in seconds). Prints a skip
// when pkcs11-tool or openssl is missing.
void RunAdminComparison(const BenchToken& token, Service& service, CK_FUNCTION_LIST* f, int rounds,
                        double quilletWhole, double quilletRest);
