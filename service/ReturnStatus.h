#pragma once
// The status test of the call wrappers: a reply's ReturnStatus is a success
// when it contains "Success" and not "Failure", a failure for the reverse, and
// undecided otherwise (both words, neither, or no status at all). Plain,
// case-sensitive substring tests.
#include <string>

enum class CallStatus { Success, Failure, Undecided };

CallStatus TestReturnStatus(const std::string* returnStatus);
