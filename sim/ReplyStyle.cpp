/*
 * Maps the configuration word for the certificate form and checks a prefix chosen for the reply's
 * data-contract namespace.
 */
#include "sim/ReplyStyle.h"

#include <cctype>

namespace sim {

std::optional<CertificateForm> CertificateFormNamed(const std::string& name)
{
    // Words match exactly and case-sensitively.
    if (name == "text")
        return CertificateForm::Text;
    if (name == "der-bytes")
        return CertificateForm::DerBytes;
    if (name == "text-bytes")
        return CertificateForm::TextBytes;
    return std::nullopt;
}

bool IsUsablePrefix(const std::string& prefix)
{
    // These reserved names are compared case-sensitively, so "S" passes.
    if (prefix.empty() || prefix == "s" || prefix == "i" || prefix == "b")
        return false;
    // The "xml" test ignores case and needs three characters, so "XmlA" fails while "xm" passes.
    if (prefix.size() >= 3 && std::tolower(static_cast<unsigned char>(prefix[0])) == 'x' &&
        std::tolower(static_cast<unsigned char>(prefix[1])) == 'm' &&
        std::tolower(static_cast<unsigned char>(prefix[2])) == 'l')
        return false;
    const unsigned char first = static_cast<unsigned char>(prefix[0]);
    if (!std::isalpha(first) && first != '_')
        return false;
    for (unsigned char c : prefix)
        if (!std::isalnum(c) && c != '-' && c != '_' && c != '.')
            return false;
    return true;
}

}  // namespace sim
