#pragma once
// The entries of a module's function list that the enrolment calls. A module
// may leave entries it does not implement null; calling one would end the
// process, so such a module is refused when it is loaded.
#include "base/Pkcs11Api.h"

#include <string>
#include <vector>

// The names of the entries f leaves null, in the order of the function list.
std::vector<std::string> MissingFunctions(const CK_FUNCTION_LIST& f);
