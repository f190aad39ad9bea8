#pragma once
// How the simulator writes what the contract leaves to the serializer: the
// prefix bound to the data-contract namespace of the return record (WCF picks
// "a" on one host and "d4p1" on another; any prefix is the same XML), and the
// form in which the issued signing certificate travels.
#include <optional>
#include <string>

namespace sim {

enum class CertificateForm {
    Text,       // xs:string holding the Base64 of the DER certificate
    DerBytes,   // xs:base64Binary whose bytes are the DER certificate
    TextBytes,  // xs:base64Binary whose bytes are the Base64 text
};

struct ReplyStyle {
    std::string Prefix = "a";
    CertificateForm Certificate = CertificateForm::Text;
};

// "text", "der-bytes", "text-bytes"; nothing for another word.
std::optional<CertificateForm> CertificateFormNamed(const std::string& name);
// A prefix is an XML NCName of letters, digits, '-', '_' and '.', not
// starting with a digit, '-' or '.', and not "xml", "s", "i" or "b", which the
// reply binds to other namespaces.
bool IsUsablePrefix(const std::string& prefix);

}  // namespace sim
