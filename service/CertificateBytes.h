#pragma once
// A certificate that the service sent as a byte block (xsd:base64Binary, the
// form a WCF service gives a byte[] value), in the form the token installer
// takes: Base64 text of the DER certificate, without lines.
#include <cstddef>
#include <string>

// Bytes that are a DER certificate are encoded as Base64; any other bytes
// (the Base64 text of the certificate, as some services send it) are taken
// as the text they are.
std::string CertificateTextFromBytes(const unsigned char* data, std::size_t size);
