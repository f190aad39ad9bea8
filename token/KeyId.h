#pragma once
// The identification of a new key pair: a fresh random GUID written as
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (38 characters, lower case) plus
// a NUL: the 39 bytes of CKA_ID. The label is the maker name plus a NUL.
#include <array>
#include <string>

using KeyId = std::array<unsigned char, 39>;

KeyId MakeKeyId();

// "Tavrin" followed by its NUL.
std::string KeyLabel();
