#pragma once
// The crash-report service stand-in (tools/crash-report-service) for tests:
// a test certificate authority and a server certificate for HOST made with
// the openssl command, and the stand-in started on a free loopback port,
// recording every request it receives into a folder of its own.
//
// Guarantees: nothing leaves loopback; no shell runs; the stand-in is a
// child process (its output in RECORD.out) stopped by its id (SIGTERM,
// SIGKILL after ten seconds, then reaped) by stop() or when the object goes.
// start() returns once the port is known, or false (also as soon as the
// stand-in ended). One thread.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/dav/DavServer.h"

namespace testsupport::crash {

// Makes ca.pem, server.pem and server.key for HOST in DIR; false on failure.
bool makeCertificates(const std::string& dir, const std::string& host);

// The host name of an "https://host/…" address.
std::string hostOf(const std::string& url);

class CrashReportServiceStandIn {
public:
    CrashReportServiceStandIn() = default;
    ~CrashReportServiceStandIn();
    CrashReportServiceStandIn(const CrashReportServiceStandIn&) = delete;
    CrashReportServiceStandIn& operator=(const CrashReportServiceStandIn&) = delete;

    // Starts the stand-in with the certificates in DIR and EXTRA options
    // ("--answer", "500", "--mode", "stall", …); every start records into a
    // new folder.
    bool start(const std::string& dir, const std::vector<std::string>& extra = {});
    void stop();

    // The Nth request received (from 1), whole, or "" when there is none.
    std::string request(int n) const;
    // How many requests were recorded so far.
    int requestCount() const;

    int port = 0;
    std::string record;

private:
    std::unique_ptr<testsupport::dav::ChildProcess> process_;
};

}  // namespace testsupport::crash
