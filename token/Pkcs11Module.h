#pragma once
// The process-wide state of the loaded PKCS#11 module: the module made
// current by the last PKCS11Manager::Create, its function list, the copy of
// it through which slot operations and request signing call, and what the
// last token query found. There is no lock: the provider listing (window
// thread) and the key-generation worker never run at the same time.
#include "base/Pkcs11Api.h"

#include <string>

// The function list of the current module; null when there is none.
CK_FUNCTION_LIST* CurrentFunctionList();

// The copy taken by QuerySlots for each slot it examines.
CK_FUNCTION_LIST* SlotFunctionList();

// Model and serial number of the last token queried, right-trimmed.
extern std::string TokenModel;
extern std::string TokenSerialNumber;

// A fixed-width, blank-padded PKCS#11 text field: cut at the first NUL, then
// trailing white space removed.
std::string TrimTokenText(const unsigned char* field, std::size_t width);
