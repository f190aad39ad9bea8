/*
 * Maps a reply's ReturnStatus text to a CallStatus by two substring searches; only a text holding
 * exactly one of the two words decides.
 */
#include "service/ReturnStatus.h"

CallStatus TestReturnStatus(const std::string* returnStatus)
{
    if (!returnStatus)
        return CallStatus::Undecided;
    const bool success = returnStatus->find("Success") != std::string::npos;
    const bool failure = returnStatus->find("Failure") != std::string::npos;
    if (success && !failure)
        return CallStatus::Success;
    if (failure && !success)
        return CallStatus::Failure;
    return CallStatus::Undecided;
}
