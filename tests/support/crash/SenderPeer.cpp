/*
 * Points the crash dump sender at a local service through a process-wide port and CA override that
 * startForSender() sets and stopForSender() clears.
 */
#include "tests/support/crash/SenderPeer.h"

#include "desktop/CrashDumpReporting/CrashDumpSender.h"
#include "tests/support/TestEnvironment.h"

namespace testsupport::crash {

std::string certificatesFor(const std::string& url) {
    const std::string dir = testsupport::makeTempDir("crashservice");
    return makeCertificates(dir, hostOf(url)) ? dir : std::string();
}

bool startForSender(CrashReportServiceStandIn& service, const std::string& dir, const std::vector<std::string>& extra) {
    if (!service.start(dir, extra)) return false;
    // Set only after a successful start, so a failed one leaves the sender's connections
    // unchanged.
    CrashDumpReporting::CrashDumpSender::setConnectionOverrideForTesting(service.port, dir + "/ca.pem");
    return true;
}

void stopForSender(CrashReportServiceStandIn& service) {
    service.stop();
    CrashDumpReporting::CrashDumpSender::setConnectionOverrideForTesting(0, "");
}

}  // namespace testsupport::crash
