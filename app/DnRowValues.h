#pragma once
// The values of the confirmation rows as the window keeps them (narrow,
// UTF-8), written when the confirmation view is built. The rows the request's
// subject is made of are the session's CsrFields, under the same names, and
// go there when Download is clicked (CopyRowsToCsrFields); the others are
// shown only.
#include <string>

#include "session/EnrolmentSession.h"

struct DnRows : CsrFields {
    std::string SubscriberId;
    std::string AadhaarDisplay;
    std::string Pan;
    std::string MobileNumber;
};
