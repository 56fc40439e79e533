/*
 * Runs Apache and stunnel as child processes from configurations written into a new sandbox
 * folder, and learns what they did by reading their log files. start() prepares the folders and
 * calls launch(), which picks ports, writes both configurations and brings up Apache, then stunnel
 * in front of it; waitForPort() decides when each is up. revive() starts ended servers again from
 * the same files, so the ports stay as they were. When the test runs as root, serverUser() makes
 * the file helpers hand folders and files to the account Apache serves as.
 */
#include "tests/support/dav/DavServer.h"

#include "tests/support/TestEnvironment.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport::dav {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kApache = "/usr/sbin/apache2";
constexpr const char* kStunnel = "/usr/bin/stunnel4";
constexpr const char* kModules = "/usr/lib/apache2/modules";
// Counts for each server by itself: one launch() may wait 40 seconds, and the five attempts of
// start() up to about 200.
constexpr auto kStartLimit = 20s;

// The user Apache serves as when started by root.
struct ServerUser {
    bool needed = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Without root there is nothing to switch, so needed stays false and handOver() and
// makeReachable() do nothing. The two names must match the User and Group lines in
// writeConfigurations(), or files would belong to an account Apache does not serve as. The fixed
// ids apply only where the system does not know the names.
ServerUser serverUser() {
    ServerUser user;
    if (geteuid() != 0) return user;
    const passwd* pw = getpwnam("nobody");
    const group* gr = getgrnam("nogroup");
    user.needed = true;
    user.uid = pw ? pw->pw_uid : 65534;
    user.gid = gr ? gr->gr_gid : 65534;
    return user;
}

void handOver(const std::string& path) {
    const ServerUser user = serverUser();
    if (user.needed && ::chown(path.c_str(), user.uid, user.gid) != 0) {
        // The server then cannot change it; its answers will show that.
    }
}

// Lets the server's user pass through the sandbox's folders down to DIR.
void makeReachable(const std::string& dir) {
    if (!serverUser().needed) return;
    const fs::path sandbox = fs::path(sandboxDir());
    // Climbs from DIR up to and including the sandbox folder, since a path opens only if every
    // folder on it lets the user pass.
    for (fs::path p = dir; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        // Adds just the pass-through bit for others, so 0700 becomes 0701: they can enter the
        // folder but not list it. The mask drops the file type bits that stat() reports along with
        // the permissions.
        if (::stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH)) ::chmod(p.c_str(), (st.st_mode & 07777) | S_IXOTH);
        if (p == sandbox) break;
    }
}

// The inner block closes the stream first, so the text is on disk before the mode is set. chmod()
// gives exactly MODE, whatever the umask made of the new file.
void writeText(const std::string& path, const std::string& text, mode_t mode) {
    {
        std::ofstream out(path, std::ios::trunc);
        out << text;
    }
    ::chmod(path.c_str(), mode);
}

std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' counts as an escape only with two hexadecimal digits behind it: "%3a" becomes ":",
        // while "%4" at the end or "%zz" is copied as it stands. The digit check also keeps
        // std::stoi from throwing.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Empty parts in the middle are kept, but an empty text gives no parts and a separator at the end
// adds none: "a||b|" gives "a", "" and "b". Callers therefore check the size before they index.
std::vector<std::string> split(const std::string& s, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

bool waitForPort(int port, ChildProcess& process, const std::string& address = "127.0.0.1") {
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        // A server that ended, for instance because its port was taken, fails the wait at once
        // instead of after the whole limit; the repeated attempts in start() and revive() stay
        // quick that way.
        if (!process.running()) return false;
        if (portAnswers(port, address)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

}  // namespace

// Binds to port 0, which lets the kernel choose, and reads the choice back with getsockname(). The
// socket is closed before returning, so the port is not reserved and a later call may answer the
// same one. 0 means that no port could be had.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool portAnswers(int port, const std::string& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Takes numeric IPv4 addresses only; a host name such as "localhost" answers false.
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        ::close(fd);
        return false;
    }
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // The probe only connects and closes again without sending a byte, so it adds no request to
    // the logs that tests read.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& args, const std::string& log) {
    if (args.empty()) return nullptr;
    platform::LaunchOptions options;
    options.arguments = args;
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = platform::ChildStream::file(log, true);
    options.standardError = platform::ChildStream::standardOutput();
    // endGroup() depends on this: with a group of its own, a signal to the group reaches the
    // server and its workers but not the test process.
    options.newProcessGroup = true;
    options.parentDeathSignal = SIGTERM;
    auto process = platform::Process::start(options);
    if (!process) return nullptr;
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(process).value()));
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running() { return process_.running(); }

// -1 also stands for a wait that gave no status, not just for an end by signal.
int ChildProcess::wait() {
    const auto status = process_.wait();
    return status && !status->signaled ? status->code : -1;
}

void ChildProcess::stop() { (void)process_.terminate(10s); }

// The order matters: SIGNAL goes to the group first, the leader then has up to ten seconds to end,
// and only after that does SIGKILL take whatever is left. The last wait returns once the leader
// has ended.
void ChildProcess::endGroup(int signal) {
    if (!running()) return;
    (void)process_.signalGroup(signal);
    (void)process_.waitFor(10s);
    (void)process_.signalGroup(SIGKILL);  // the workers too, when the leader ended first
    (void)process_.wait();
}

std::optional<std::string> LoggedRequest::header(const std::string& name) const {
    const auto same = [](const std::string& a, const std::string& b) {
        // The sizes are compared first because std::equal takes its length from the first range
        // alone and would read past the end of a shorter second one. The casts keep bytes above
        // 127 from reaching std::tolower as negative values, which is undefined.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    for (const auto& [n, v] : headers)
        if (same(n, name)) return v;
    return std::nullopt;
}

FaultProxy::~FaultProxy() = default;

bool FaultProxy::waitForFault(std::chrono::milliseconds limit, const std::function<bool()>& goingOn) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (faults() == 0 && (!goingOn || goingOn()) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Reads the log once more, so a fault that came during the last pause, or just as GOING_ON
    // turned false, still counts.
    return faults() > 0;
}

// Counts the proxy's own log lines by their fixed opening text, reading the whole log on each
// call. The text must stay the same as what the proxy prints, or waitForFault() would run to its
// limit.
int FaultProxy::faults() const {
    const std::string text = readFile(log_);
    int count = 0;
    for (size_t at = text.find("dav-fault-proxy: fault on "); at != std::string::npos;
         at = text.find("dav-fault-proxy: fault on ", at + 1))
        ++count;
    return count;
}

// The folders are made and handed over once, while each attempt calls launch() again for new ports
// and configurations. WHYNOT may be null, and after several attempts it holds the last reason
// written.
std::unique_ptr<DavServer> DavServer::start(const Options& options, std::string* whyNot) {
    for (const char* program : {kApache, kStunnel}) {
        if (::access(program, X_OK) != 0) {
            if (whyNot) *whyNot = std::string(program) + " is not installed (scripts/packages/webdav.txt)";
            return nullptr;
        }
    }
    std::unique_ptr<DavServer> server(new DavServer);
    server->options_ = options;
    server->dir_ = makeTempDir("dav");
    server->root_ = server->dir_ + "/served";
    for (const char* sub : {"/served", "/run", "/logs", "/lock"}) fs::create_directories(server->dir_ + sub);
    makeReachable(server->dir_);
    ::chmod(server->dir_.c_str(), 0711);
    // Only the served folder and the lock folder change owner, because requests make Apache's
    // workers write there. The logs and the pid file are opened by the parent process, which keeps
    // the starting user.
    handOver(server->root_);
    handOver(server->dir_ + "/lock");
    // Another test run may take a port between our look and the server's bind: try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (server->launch(whyNot)) return server;
    }
    return nullptr;
}

// Stops what an earlier attempt left running before it chooses again. The HTTP port is new each
// time, the TLS port only when the options do not fix one.
bool DavServer::launch(std::string* whyNot) {
    apache_.reset();
    stunnel_.reset();
    httpPort_ = freeLoopbackPort();
    tlsPort_ = options_.tlsPort ? options_.tlsPort : freeLoopbackPort();
    // Two calls of freeLoopbackPort() in a row can give the same number, and both servers cannot
    // listen on it; the attempt then counts as failed and start() tries again.
    if (!httpPort_ || !tlsPort_ || httpPort_ == tlsPort_) return false;
    // Must come after the ports are chosen, as both files contain them, and before the launches
    // that read the files.
    writeConfigurations();
    return launchApache(whyNot) && launchStunnel(whyNot);
}

bool DavServer::launchApache(std::string* whyNot) {
    // FOREGROUND keeps Apache from detaching, so the spawned child is the server itself and its
    // id, running() and the signals sent to it mean the real process.
    apache_ = ChildProcess::spawn({kApache, "-f", dir_ + "/httpd.conf", "-DFOREGROUND"}, dir_ + "/logs/apache.out");
    if (!apache_ || !waitForPort(httpPort_, *apache_)) {
        if (whyNot) *whyNot = "Apache did not come up: " + readFile(dir_ + "/logs/apache.out") + errorLog();
        return false;
    }
    return true;
}

bool DavServer::launchStunnel(std::string* whyNot) {
    stunnel_ = ChildProcess::spawn({kStunnel, dir_ + "/stunnel.conf"}, dir_ + "/logs/stunnel.out");
    if (!stunnel_ || !waitForPort(tlsPort_, *stunnel_, options_.tlsAddress)) {
        if (whyNot) *whyNot = "stunnel did not come up: " + readFile(dir_ + "/logs/stunnel.out");
        return false;
    }
    return true;
}

// The ended process object stays in its pointer, where revive() finds it no longer running. A part
// that was never started is left alone.
void DavServer::kill(Part part, int signal) {
    const std::unique_ptr<ChildProcess>& process = part == Part::Apache ? apache_ : stunnel_;
    if (process) process->endGroup(signal);
}

// Calls the two launch steps directly and not launch(), which would choose new ports and break the
// addresses tests already hold. stunnel is started only while Apache runs, and a server still
// running is not touched. WHYNOT can keep the reason of an earlier round even when the answer is
// true.
bool DavServer::revive(std::string* whyNot) {
    // A port may stay taken for a moment after its server ended: try again.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (!apache_ || !apache_->running()) launchApache(whyNot);
        if (apache_ && apache_->running() && (!stunnel_ || !stunnel_->running())) launchStunnel(whyNot);
        if (apache_ && apache_->running() && stunnel_ && stunnel_->running()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

void DavServer::writeConfigurations() const {
    const std::string m = kModules;
    std::ostringstream httpd;
    httpd << "ServerRoot \"" << dir_ << "\"\n";
    // The name is used twice, so "dir" gives "LoadModule dir_module" with mod_dir.so. dav stands
    // before dav_fs, which builds on it.
    for (const char* module : {"mpm_event", "authz_core", "dav", "dav_fs", "dir", "mime", "log_forensic"})
        httpd << "LoadModule " << module << "_module " << m << "/mod_" << module << ".so\n";
    httpd << "ServerName 127.0.0.1\n"
          << "Listen 127.0.0.1:" << httpPort_ << "\n";
    if (serverUser().needed) httpd << "User nobody\nGroup nogroup\n";
    // requests() and accessLog() read the log files named here, so a changed path or format must
    // be changed there and in the tests too. A limit of 0 means none, for requests on a connection
    // as for body size. One worker process with 32 threads serves everything, so at most 32
    // requests run at a time.
    httpd << "PidFile \"" << dir_ << "/run/httpd.pid\"\n"
          << "DefaultRuntimeDir \"" << dir_ << "/run\"\n"
          << "ErrorLog \"" << dir_ << "/logs/error.log\"\n"
          << "LogLevel warn\n"
          << "LogFormat \"%m \\\"%U\\\" %>s %I %O %{remote}p %k\" requests\n"
          << "CustomLog \"" << dir_ << "/logs/access.log\" requests\n"
          << "ForensicLog \"" << dir_ << "/logs/headers.log\"\n"
          << "TypesConfig /etc/mime.types\n"
          << "KeepAlive On\n"
          << "KeepAliveTimeout " << options_.keepAliveTimeout << "\n"
          << "MaxKeepAliveRequests 0\n"
          << "Timeout 60\n"
          << "LimitRequestBody 0\n"
          << "StartServers 1\nServerLimit 1\nThreadsPerChild 32\nMaxRequestWorkers 32\n"
          << "MinSpareThreads 1\nMaxSpareThreads 32\n"
          << "DavLockDB \"" << dir_ << "/lock/DavLock\"\n"
          << "DocumentRoot \"" << root_ << "\"\n"
          << "<Directory />\n  Require all denied\n</Directory>\n"
          << "<Directory \"" << root_ << "\">\n  Dav On\n  Require all granted\n  DirectorySlash Off\n"
          << "  Options None\n  AllowOverride None\n</Directory>\n";
    writeText(dir_ + "/httpd.conf", httpd.str(), 0644);

    // One line of the form identity:key, which stunnel looks up by the identity a client sends.
    // Only the starting user may read it.
    writeText(dir_ + "/psk.txt", std::string(kIdentity) + ":" + options_.pskHex + "\n", 0600);
    std::ostringstream stunnel;
    // In the foreground stunnel stays the child that was spawned, and the empty pid setting makes
    // it write no pid file.
    stunnel << "foreground = yes\n"
            << "pid =\n"
            << "debug = notice\n"
            << "output = " << dir_ << "/logs/stunnel.log\n"
            << "[dav]\n"
            << "accept = " << options_.tlsAddress << ":" << tlsPort_ << "\n"
            << "connect = 127.0.0.1:" << httpPort_ << "\n"
            << "sslVersionMin = TLSv1.2\n"
            << "sslVersionMax = TLSv1.2\n"
            << "ciphers = ECDHE-PSK-AES128-CBC-SHA256\n"
            << "PSKsecrets = " << dir_ << "/psk.txt\n";
    writeText(dir_ + "/stunnel.conf", stunnel.str(), 0644);
}

DavServer::~DavServer() {
    // The front goes first, so stunnel does not pass connections on to an Apache that has already
    // ended.
    stunnel_.reset();
    apache_.reset();
}

pid_t DavServer::apachePid() const { return apache_ ? apache_->pid() : -1; }
pid_t DavServer::stunnelPid() const { return stunnel_ ? stunnel_->pid() : -1; }

void DavServer::makeFolder(const std::string& path) const {
    fs::path p = diskPath(path);
    std::vector<fs::path> made;
    // Collects the missing folders before they are made, since afterwards new and old ones look
    // alike and only new ones may change owner. With "/a" present, "/a/b/c" collects c, then b.
    // The climb ends at the latest at the served folder, which start() made.
    for (fs::path q = p; !fs::exists(q); q = q.parent_path()) made.push_back(q);
    fs::create_directories(p);
    for (const fs::path& q : made) handOver(q.string());
}

void DavServer::putFile(const std::string& path, const std::string& bytes) const {
    const fs::path p = diskPath(path);
    // For "/x" the parent is "/", the served folder itself, so nothing is made.
    makeFolder(fs::path(path).parent_path().string());
    writeText(p.string(), bytes, 0644);
    handOver(p.string());
}

std::vector<LoggedRequest> DavServer::requests() const {
    std::vector<LoggedRequest> result;
    std::istringstream in(readFile(dir_ + "/logs/headers.log"));
    std::string line;
    while (std::getline(in, line)) {
        // The forensic log writes a '+' line before a request is handled and a '-' line once it is
        // done. Taking only the first kind counts each request once, including one cut off midway.
        if (line.empty() || line[0] != '+') continue;
        const std::vector<std::string> fields = split(line, '|');
        if (fields.size() < 2) continue;
        LoggedRequest request;
        // Method and target are kept as the log writes them; only the header fields below are
        // decoded.
        const std::vector<std::string> start = split(fields[1], ' ');
        if (!start.empty()) request.method = start[0];
        if (start.size() > 1) request.target = start[1];
        for (size_t i = 2; i < fields.size(); ++i) {
            const size_t colon = fields[i].find(':');
            if (colon == std::string::npos) continue;
            request.headers.emplace_back(percentDecoded(fields[i].substr(0, colon)),
                                         percentDecoded(fields[i].substr(colon + 1)));
        }
        result.push_back(std::move(request));
    }
    return result;
}

std::string DavServer::accessLog() const { return readFile(dir_ + "/logs/access.log"); }
std::string DavServer::errorLog() const { return readFile(dir_ + "/logs/error.log"); }

std::unique_ptr<FaultProxy> DavServer::startFaultProxy(int targetPort, const std::vector<std::string>& args) const {
    // Shared by all servers of the test process. The port file takes the number before it is
    // raised and the log subtracts one, so the first proxy has proxy0.port and fault-proxy0.out.
    static int counter = 0;
    const std::string portFile = dir_ + "/run/proxy" + std::to_string(counter++) + ".port";
    std::vector<std::string> argv = {tool("dav-fault-proxy"), "--target", std::to_string(targetPort), "--port-file",
                                     portFile};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string log = dir_ + "/logs/fault-proxy" + std::to_string(counter - 1) + ".out";
    auto process = ChildProcess::spawn(argv, log);
    if (!process) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline && process->running()) {
        const std::string text = readFile(portFile);
        // The newline marks a complete number; without this check a half-written "81" of "8123"
        // would be taken for the port.
        if (!text.empty() && text.back() == '\n') {
            const int port = std::atoi(text.c_str());
            if (port > 0) return std::unique_ptr<FaultProxy>(new FaultProxy(std::move(process), port, log));
        }
        std::this_thread::sleep_for(10ms);
    }
    // Reached when the proxy ended or named no port in time; the local process object then stops a
    // child that is still running.
    return nullptr;
}

}  // namespace testsupport::dav
