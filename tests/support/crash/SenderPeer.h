#pragma once
// The crash-report service stand-in as the peer of the program's crash dump
// sender: certificates for the upload address's host, and the sender's
// connections sent to the stand-in while it runs.
//
// Guarantees: the redirection keeps the upload address, its host name for TLS
// and the "Host" header; nothing leaves loopback. Test thread only; the
// redirection is process-wide, so one peer at a time.

#include <string>
#include <vector>

#include "tests/support/crash/CrashReportServiceStandIn.h"

namespace testsupport::crash {

// A new sandbox folder with certificates for the host of the "https://host/…"
// address URL; "" when they could not be made.
std::string certificatesFor(const std::string& url);

// Starts SERVICE with the certificates in DIR and the EXTRA options, then
// sends the crash dump sender's connections to it; false when it did not start.
bool startForSender(CrashReportServiceStandIn& service, const std::string& dir,
                    const std::vector<std::string>& extra = {"--answer", "201"});

// Stops SERVICE and gives the sender its own connections back.
void stopForSender(CrashReportServiceStandIn& service);

}  // namespace testsupport::crash
