/*
 * One static session; ResetSession assigns it a default-built value.
 */
#include "session/EnrolmentSession.h"

namespace {
EnrolmentSession g_session;
}

EnrolmentSession& Session()
{
    return g_session;
}

void ResetSession()
{
    g_session = EnrolmentSession{};
}
