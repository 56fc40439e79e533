#pragma once
// The crash-report service stand-in (tools/crash-report-service) for tests:
// a test certificate authority and a server certificate for HOST made with
// the openssl command, and the stand-in started on a free loopback port,
// recording every request it receives into a folder of its own.
//
// Guarantees: nothing leaves loopback; the stand-in is a child process
// stopped by its id (SIGTERM, then reaped) by stop() or when the object
// goes. start() returns once the port is known, or false. One thread.

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport::crash {

// Makes ca.pem, server.pem and server.key for HOST in DIR; false on failure.
bool makeCertificates(const std::string& dir, const std::string& host);

// The host name of an "https://host/…" address.
std::string hostOf(const std::string& url);

class CrashReportServiceStandIn {
public:
    CrashReportServiceStandIn() = default;
    ~CrashReportServiceStandIn() { stop(); }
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
    pid_t pid_ = -1;
};

}  // namespace testsupport::crash
