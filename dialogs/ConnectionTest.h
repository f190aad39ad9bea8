#pragma once
// The connection test of the Configuration menu: tells the subscriber whether
// the machine has a network connection, as the system sees it. It neither
// contacts the certificate service nor uses the proxy settings.

void RunConnectionTest();
