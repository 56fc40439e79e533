/*
 * Uploads a crash dump with one blocking HTTP request and turns the outcome into a completion or a
 * failure callback. SendCrashDump publishes a fresh cancel flag under requestMutex_, builds the
 * body and headers, runs the transfer and then withdraws the flag. CancelSendingCrashDump, which
 * the destructor calls too, sets that flag from another thread. A process-wide override with its
 * own mutex can point the connection at a local port.
 */
#include "desktop/CrashDumpReporting/CrashDumpSender.h"

#include <sys/utsname.h>

#include <cstdio>
#include <fstream>

#include "platform/net/HttpTransfer.h"

namespace CrashDumpReporting {

namespace {

struct ConnectionOverride {
    std::mutex mutex;
    int port = 0;
    std::string caFile;
};

// The local static is built on first use, which C++ makes thread-safe, and is shared by all
// senders of the process.
ConnectionOverride& connectionOverride() {
    static ConnectionOverride value;
    return value;
}

// The host and port of an https URL ("HOST:PORT" for libcurl's connect-to).
std::string hostAndPort(const std::string& url) {
    const size_t start = url.find("://");
    if (start == std::string::npos) return {};
    const size_t end = url.find_first_of("/?#", start + 3);
    std::string host = url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
    // A host text without a colon gets the scheme's default port: host h over https becomes h:443,
    // while h:8443 stays as it is.
    if (host.find(':') == std::string::npos) host += url.compare(0, 6, "https:") == 0 ? ":443" : ":80";
    return host;
}

// Only the status of the answer is used below, so 64 KiB (65536 bytes) of body is ample.
constexpr size_t kMaxAnswer = 64 * 1024;

}  // namespace

// Sets the flag but does not wait. SendCrashDump still uses the mutex and the callbacks after the
// transfer, so it must have returned before the object is destroyed.
CrashDumpSender::~CrashDumpSender() { CancelSendingCrashDump(); }

// Stays in force for every sender of the process until it is set again; a port of 0 or less
// switches it off.
void CrashDumpSender::setConnectionOverrideForTesting(int port, const std::string& caFile) {
    auto& o = connectionOverride();
    std::lock_guard lock(o.mutex);
    o.port = port;
    o.caFile = caFile;
}

std::string CrashDumpSender::StringFromTime(const boost::posix_time::ptime& time) {
    // Infinities and not-a-date-time have no calendar fields, so they give an empty text.
    if (time.is_special()) return {};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto date = time.date();
    const auto clock = time.time_of_day();
    char text[64];
    // Months count from 1 and the table from 0, so month 3 reads index 2, "Mar"; day 5 is padded
    // to "05".
    std::snprintf(text, sizeof text, "%04d-%s-%02d %02d:%02d:%02d", static_cast<int>(date.year()),
                  kMonths[date.month() - 1], static_cast<int>(date.day()), static_cast<int>(clock.hours()),
                  static_cast<int>(clock.minutes()), static_cast<int>(clock.seconds()));
    return text;
}

std::string CrashDumpSender::osVersion() {
    std::ifstream release("/etc/os-release");
    std::string line;
    // A line of 4096 bytes or more ends the search, and uname then supplies the answer.
    while (release && std::getline(release, line) && line.size() < 4096) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string value = line.substr(12);
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    struct utsname name;
    if (::uname(&name) == 0) return std::string(name.sysname) + " " + name.release;
    return "Linux";
}

void CrashDumpSender::CancelSendingCrashDump() {
    std::lock_guard lock(requestMutex_);
    // The pointer is null when no post is running, and the call then does nothing.
    if (cancelled_) cancelled_->store(true);
}

void CrashDumpSender::SendCrashDump(const Bytes& dump, const Bytes& logs, const Bytes& diagnostic,
                                    const boost::posix_time::ptime& crashTime, const std::string& tag,
                                    const std::string& description) {
    // Shared with the request, so the flag outlives a reset or replacement of the member while the
    // transfer still polls it.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(requestMutex_);
        // A new send cancels one still running, because the member can reach only the latest flag.
        if (cancelled_) cancelled_->store(true);
        cancelled_ = cancelled;
    }
    std::string text;
    std::map<std::string, std::string> headers;
    FillHttpDataAndHeaders(text, headers, configuration_.package, configuration_.version, osVersion(),
                           StringFromTime(crashTime), tag, GetUserId(), dump, logs, diagnostic, description);
    const std::vector<uint8_t> body(text.begin(), text.end());
    text.clear();

    platform::net::HttpRequest request;
    request.url = configuration_.uploadURL;
    request.method = GetHttpMethod();
    request.protocols = "https";
    request.headers.emplace_back("User-Agent", GetUserAgent());
    for (const auto& [name, value] : headers) request.headers.emplace_back(name, value);
    request.headers.emplace_back("Expect", "");
    // Passed by pointer: body must stay alive and unchanged until perform has returned.
    request.body = &body;
    request.timeout = configuration_.timeout;
    request.maxResponseBody = kMaxAnswer;
    request.cancelled = cancelled;
    {
        auto& o = connectionOverride();
        std::lock_guard lock(o.mutex);
        if (o.port > 0) {
            request.connectTo = {hostAndPort(request.url) + ":127.0.0.1:" + std::to_string(o.port)};
            request.tls.caFile = o.caFile;
            request.direct = true;
        }
    }
    platform::net::HttpHandle handle;
    const auto response = handle.perform(request);
    {
        std::lock_guard lock(requestMutex_);
        // A newer send may have put its own flag here meanwhile; clearing that one would make the
        // newer post impossible to cancel.
        if (cancelled_ == cancelled) cancelled_.reset();
    }
    // The callbacks run with requestMutex_ released, so they may call CancelSendingCrashDump
    // without a deadlock.
    if (response.completed() && (response.status == 200 || response.status == 201)) {
        fireSendCompletionCallback();
        return;
    }
    std::optional<unsigned> status;
    if (response.completed() && response.status > 0) status = static_cast<unsigned>(response.status);
    fireSendFailedCallback(status);
}

}  // namespace CrashDumpReporting
