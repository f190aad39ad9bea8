/*
 * Checks each subject entry of a certificate request against the character set its field allows,
 * and turns the first value that does not fit into a message for the subscriber. kFields gives
 * each entry name a display text, a character set and whether the token supplies the value.
 * SubjectValueProblem looks each entry up there, then applies FitsPrintableString or
 * IsPrintableAscii.
 */
#include "certreq/SubjectValueCheck.h"

#include <algorithm>

namespace {

enum class Charset { Printable, PrintableAscii };

struct SubjectField {
    std::string_view Name;     // as CsrSubjectEntries names it
    std::string_view Display;  // for the subscriber
    Charset Allowed;
    // FromToken picks the message: a value the token reports cannot be changed by the subscriber,
    // so the message points to another token rather than to the service.
    bool FromToken;
};

constexpr SubjectField kFields[] = {
    {"1.3.6.1.4.1.57301.4.2", "serial number", Charset::PrintableAscii, true},
    {"1.3.6.1.4.1.57301.4.1", "model", Charset::PrintableAscii, true},
    {"emailAddress", "e-mail address", Charset::PrintableAscii, false},
    {"CN", "name", Charset::Printable, false},
    {"ST", "state", Charset::Printable, false},
    {"postalCode", "postal code", Charset::Printable, false},
    {"OU", "organisation unit", Charset::Printable, false},
    {"O", "organisation", Charset::Printable, false},
    {"C", "country code", Charset::Printable, false},
    {"2.5.4.65", "Aadhaar response code", Charset::Printable, false},
    {"2.5.4.12", "hashed Aadhaar number", Charset::Printable, false},
    {"2.5.4.20", "telephone number", Charset::Printable, false},
    {"2.5.4.5", "hashed PAN", Charset::Printable, false},
};

bool IsPrintableChar(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    // Besides letters and digits, only these twelve characters fit; '@', '_', '&' and any
    // non-ASCII byte do not, so "a@b" fails here but passes IsPrintableAscii.
    return std::string_view(" '()+,-./:=?").find(c) != std::string_view::npos;
}

}  // namespace

bool FitsPrintableString(std::string_view value)
{
    // An empty value fits, since all_of over no characters is true; the same holds for
    // IsPrintableAscii.
    return std::all_of(value.begin(), value.end(), IsPrintableChar);
}

bool IsPrintableAscii(std::string_view value)
{
    // Space through tilde only; a UTF-8 byte of non-ASCII text lies outside 0x20 to 0x7E whether
    // char is signed or not, so such text always fails.
    return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::optional<std::string> SubjectValueProblem(const std::vector<std::pair<std::string, std::string>>& entries)
{
    // Entries are checked in the order given, and the first misfit ends the scan, so only one
    // problem is reported even when several values fail.
    for (const auto& [name, value] : entries) {
        const auto* field = std::find_if(std::begin(kFields), std::end(kFields),
                                         [&name = name](const SubjectField& f) { return f.Name == name; });
        // An entry not in the table is held to the strict set.
        const Charset allowed = field != std::end(kFields) ? field->Allowed : Charset::Printable;
        const bool fits = allowed == Charset::Printable ? FitsPrintableString(value) : IsPrintableAscii(value);
        if (fits)
            continue;
        const std::string display(field != std::end(kFields) ? field->Display : std::string_view(name));
        if (field != std::end(kFields) && field->FromToken)
            return "The certificate request cannot be made: the token reports a " + display +
                   " with characters a request cannot carry. Use another token or contact customer care.";
        const std::string allowedText = allowed == Charset::Printable
            ? "letters A-Z and a-z, digits, space and ' ( ) + , - . / : = ?"
            : "printable ASCII characters";
        return "The certificate request cannot be made: the " + display +
               " sent by the service holds characters a request cannot carry (only " + allowedText +
               " are allowed). Please contact customer care.";
    }
    return std::nullopt;
}
