#pragma once
// One fuzz input through the code that reads what a service reply carries
// outside the deserialiser: the raw element text cut by tag name, Base64
// both ways, the PKCS#12 text of an encryption certificate, and the
// certificate value that may come as DER bytes. Checks
// what must hold for any input and aborts when it does not, so that libFuzzer
// and the replay test both report it.
#include <cstddef>
#include <cstdint>

void RunReplyTextInput(const std::uint8_t* data, std::size_t size);
