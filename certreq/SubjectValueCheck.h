#pragma once
// What each subject value of the request may hold. Every value travels as a
// PrintableString, which has room for letters, digits, space and
// ' ( ) + , - . / : = ? only; a value outside that set (a replacement byte, a
// control character, text that is not ASCII) would give a request that a
// strict reader refuses or reads as something else. The check runs before
// the token makes a key, so a value that cannot be carried costs nothing.
//
// Two kinds of value are held to the wider set of printable 7-bit ASCII (the
// IA5 characters other than controls), as the authority has always taken
// them under the same tag: the e-mail address, whose attribute is an
// IA5String (an address needs "@" and often "_"), and the token's own serial
// number and model, which the token reports and the subscriber cannot change.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

bool FitsPrintableString(std::string_view value);
bool IsPrintableAscii(std::string_view value);

// For the entries in request order (as CsrSubjectEntries lists them), a
// message for the subscriber naming the first value that cannot be carried;
// nothing when every value fits.
std::optional<std::string> SubjectValueProblem(const std::vector<std::pair<std::string, std::string>>& entries);
