/*
 * Makes throwaway TLS certificates with openssl and runs the crash-report service as a child
 * process that uses them. makeCertificates() must have filled a folder before start() is given it,
 * since the child is pointed at server.pem and server.key there. The two processes share only
 * files: the child's port comes back through a port file, and its requests are read from the
 * record folder.
 */
#include "tests/support/crash/CrashReportServiceStandIn.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"

namespace testsupport::crash {

namespace fs = std::filesystem;
using testsupport::dav::ChildProcess;

namespace {

constexpr const char* kOpenssl = "/usr/bin/openssl";

}  // namespace

std::string hostOf(const std::string& url) {
    const size_t start = url.find("://") + 3;
    return url.substr(start, url.find('/', start) - start);
}

bool makeCertificates(const std::string& dir, const std::string& host) {
    const std::string log = dir + "/openssl.log";
    const auto run = [&log](const std::vector<std::string>& args) {
        const auto child = ChildProcess::spawn(args, log);
        return child && child->wait() == 0;
    };
    testsupport::writeFile(dir + "/ext.cnf", "subjectAltName=DNS:" + host + "\nextendedKeyUsage=serverAuth\n");
    // The order matters: the last command signs server.csr with the CA key, so both must exist by
    // then, and && stops at the first that fails.
    return run({kOpenssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/ca.key", "-out",
                dir + "/ca.pem", "-days", "2", "-subj", "/CN=Velmora Test CA", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"}) &&
           run({kOpenssl, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/server.key", "-out",
                dir + "/server.csr", "-subj", "/CN=" + host}) &&
           run({kOpenssl, "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
                "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2", "-extfile", dir + "/ext.cnf"});
}

CrashReportServiceStandIn::~CrashReportServiceStandIn() { stop(); }

bool CrashReportServiceStandIn::start(const std::string& dir, const std::vector<std::string>& extra) {
    static int runs = 0;  // every start records into a folder of its own
    record = dir + "/record-" + std::to_string(++runs);
    fs::create_directories(record);
    const std::string portFile = record + ".port";
    std::vector<std::string> args = {testsupport::tool("crash-report-service"),
                                     "--cert",
                                     dir + "/server.pem",
                                     "--key",
                                     dir + "/server.key",
                                     "--record",
                                     record,
                                     "--port-file",
                                     portFile};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = ChildProcess::spawn(args, record + ".out");
    if (!process_) return false;
    // Up to 500 tries 20 ms apart, about ten seconds. A port file without a number yet reads as 0,
    // which keeps the loop going.
    for (int i = 0; i < 500 && port == 0 && process_->running(); ++i) {
        port = std::atoi(testsupport::readFile(portFile).c_str());
        if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return port > 0;
}

// Zeroing the port makes the next start() poll again, as its loop runs only while port is 0. The
// record path stays, so requests can still be read after the stop.
void CrashReportServiceStandIn::stop() {
    if (!process_) return;
    process_->stop();
    process_.reset();
    port = 0;
}

std::string CrashReportServiceStandIn::request(int n) const {
    return testsupport::readFile(record + "/request-" + std::to_string(n));
}

int CrashReportServiceStandIn::requestCount() const {
    // Counts up from request-1 to the first gap: with files 1, 2 and 4 the answer is 2.
    int count = 0;
    while (fs::exists(record + "/request-" + std::to_string(count + 1))) ++count;
    return count;
}

}  // namespace testsupport::crash
