#pragma once
// The first half of the enrolment: checking the login with the service and
// fetching the DN details recorded for the application. Both return
// "Success", the service's ErrorMessage on a refusal, or empty text when the
// call failed or the reply was undecided; they log their progress and show no
// messages.
#include <stdexcept>
#include <string>
#include <string_view>

// The application ID as a number: leading blanks skipped, the longest leading
// part that forms a decimal number (as strtod reads it, but independent of
// the locale). Throws std::invalid_argument when the text does not begin with
// a number, std::out_of_range when the number does not fit a double.
double ParseApplicationIdNumber(const std::string& text);

// Stores the ID as a number in ApplicationIdNumber and the secure code in
// SecureCode, then sends ValidateLogin. An ID that does not begin with a
// number throws std::invalid_argument to the caller before anything is stored
// or sent (the login reports it as a failed login). The challenge code is
// read where it lies and the copy the request needs is wiped after the call.
std::string CallValidateLogin(const std::string& applicationId, std::string_view challengeCode,
                              const std::string& dateOfBirth, const std::string& secureCode);

// Sends FetchDNDetails; on success fills DnDetails (a field absent from the
// reply keeps its previous text) and AnyItemText.
std::string CallFetchDNDetails(double applicationId, const std::string& secureCode);
