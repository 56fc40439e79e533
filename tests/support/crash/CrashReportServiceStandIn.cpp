#include "tests/support/crash/CrashReportServiceStandIn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace testsupport::crash {

namespace fs = std::filesystem;

std::string hostOf(const std::string& url) {
    const size_t start = url.find("://") + 3;
    return url.substr(start, url.find('/', start) - start);
}

bool makeCertificates(const std::string& dir, const std::string& host) {
    const std::string script =
        "cd '" + dir + "' && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Velmora Test CA' "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=" + host + "' 2>/dev/null && "
        "printf 'subjectAltName=DNS:" + host + "\\nextendedKeyUsage=serverAuth\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile ext.cnf 2>/dev/null";
    return std::system(script.c_str()) == 0;
}

bool CrashReportServiceStandIn::start(const std::string& dir, const std::vector<std::string>& extra) {
    static int runs = 0;  // every start records into a folder of its own
    record = dir + "/record-" + std::to_string(++runs);
    fs::create_directories(record);
    const std::string portFile = record + ".port";
    std::vector<std::string> args = {testsupport::tool("crash-report-service"), "--cert", dir + "/server.pem",
                                     "--key", dir + "/server.key", "--record", record, "--port-file", portFile};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    for (int i = 0; i < 500 && port == 0; ++i) {
        port = std::atoi(testsupport::readFile(portFile).c_str());
        if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return port > 0;
}

void CrashReportServiceStandIn::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    port = 0;
}

std::string CrashReportServiceStandIn::request(int n) const {
    return testsupport::readFile(record + "/request-" + std::to_string(n));
}

int CrashReportServiceStandIn::requestCount() const {
    int count = 0;
    while (fs::exists(record + "/request-" + std::to_string(count + 1))) ++count;
    return count;
}

}  // namespace testsupport::crash
