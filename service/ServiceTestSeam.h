#pragma once
// For tests only (the product never calls these): point a server kind at
// another base URL, e.g. a simulator on http://127.0.0.1:PORT, and forget the
// endpoint fixed by the first call, as in a new process.
#include <string>

#include "service/ServerProfile.h"

void PointServerAt(ServerKind kind, const std::string& baseUrl);
// Restores the build's base URLs, unselects the server, forgets the endpoint,
// clears the proxy settings handed to the transport and restores the
// transport time-outs.
void ResetServiceForTesting();
// Shorter time bounds (seconds) for tests of a silent server: the connect,
// and a whole call other than DownloadCertificate.
void SetServiceTimeoutsForTesting(int connectSeconds, int ioSeconds);
// Multiplies every time bound by scale (0.01: a 60 s bound becomes 0.6 s),
// so that a responder delaying by the same scale stands for a slow service.
// ResetServiceForTesting restores 1.
void SetServiceTimeScaleForTesting(double scale);
