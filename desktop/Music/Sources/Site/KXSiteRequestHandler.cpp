/*
 * Turns a Site::Request into one blocking HTTPS transfer and its outcome into a response, a
 * cancellation or a connection error. perform() borrows a handle from a small pool, guarded by
 * poolMutex_, and gives it back whatever the outcome. An HTTP error status such as 404 is still a
 * response; only a transfer that did not complete or a status out of range is a failure.
 * parseAddress() and optionsReaching() prepare options that send the Site hosts' connections to
 * another address. Bodies are formatted and stripped for the log only, and the answer keeps the
 * received bytes.
 */
#include "desktop/Music/Sources/Site/KXSiteRequestHandler.h"

#include "common/ClientCommon/PasswordStripper.h"
#include "common/ClientCommon/Site/Json.h"
#include "common/ClientCommon/Util/JsonReader.h"
#include "desktop/KorvexMacToolkit/KXStringConversions.h"
#include "common/Logging/KXLog.h"
#include "common/Logging/Log.h"
#include "platform/net/HttpTransfer.h"

#include <json/writer.h>

#include <cctype>
#include <exception>
#include <memory>
#include <sstream>

namespace {

constexpr const char* kTag = "HTTP-Site";
// Longer bodies are cut in the log line (never in the answer).
constexpr std::size_t kMaxLoggedBody = 64 * 1024;
constexpr std::size_t kPoolSize = 4;

// A text of 70000 bytes keeps its first 65536 and ends with "(70000 bytes)", the full size.
std::string loggable(const std::string& text) {
    if (text.size() <= kMaxLoggedBody) return text;
    return text.substr(0, kMaxLoggedBody) + "\n... (" + std::to_string(text.size()) + " bytes)";
}

// Allows only ASCII-style host names of up to 253 characters, the limit for a DNS name. Refusing
// ":" matters because optionsReaching() joins the host into a colon-separated entry.
bool validHost(const std::string& host) {
    if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.') return false;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
    return true;
}

// Anything but POST comes out as GET, so perform() refuses other methods before it calls this.
std::string methodName(int method) { return method == Site::Request::POST ? "POST" : "GET"; }

}  // namespace

std::optional<KXSiteRequestHandler::Address> KXSiteRequestHandler::parseAddress(const std::string& url) {
    const std::string scheme = "https://";
    if (url.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    std::string rest = url.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    Address address;
    const size_t colon = rest.find(':');
    address.host = rest.substr(0, colon);
    if (!validHost(address.host)) return std::nullopt;
    if (colon != std::string::npos) {
        const std::string port = rest.substr(colon + 1);
        // Five digits at most keep std::stoi within int (99999 at the highest); the range check
        // below then refuses what is above 65535.
        if (port.empty() || port.size() > 5) return std::nullopt;
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        address.port = std::stoi(port);
        if (address.port < 1 || address.port > 65535) return std::nullopt;
    }
    return address;
}

// Adds one entry per environment, in the form "site host:443:host:port", so port 443 of each Site
// host leads to ADDRESS. Every integer between the two enumerators is taken as an environment.
// Without an address there are no entries, and perform() leaves http.direct false.
KXSiteRequestHandler::Options KXSiteRequestHandler::optionsReaching(const std::optional<Address>& address,
                                                                    const std::string& caFile) {
    Options options;
    if (address)
        for (int environment = Site::ENVIRONMENT_PRODUCTION; environment <= Site::ENVIRONMENT_QA3; ++environment)
            options.connectTo.push_back(Site::hostForEnvironment(environment) + ":443:" + address->host + ":" +
                                        std::to_string(address->port));
    options.caFile = caFile;
    return options;
}

// Gives an empty text for bytes that are not UTF-8, so binary bodies stay out of the log, and the
// text unchanged when it cannot be read as JSON.
std::string KXJSONFromatter::formattedStringWithData(const std::vector<uint8_t>& data) {
    std::string text(data.begin(), data.end());
    if (!isValidUTF8(text)) return {};
    const auto value = KX::readJson(text, Site::kMaxJsonText);
    if (!value) return text;
    try {
        // One writer per thread, built at first use: it is reused between calls without a lock, as
        // no two threads share it.
        thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
            Json::StreamWriterBuilder builder;
            builder["indentation"] = "\t";
            builder["emitUTF8"] = true;
            return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
        }();
        std::ostringstream out;
        writer->write(*value, &out);
        return out.str();
    } catch (const std::exception&) {
        return text;
    }
}

std::shared_ptr<KXSiteRequestHandler> KXSiteRequestHandler::create(Options options) {
    return std::make_shared<KXSiteRequestHandler>(std::move(options));
}

KXSiteRequestHandler::KXSiteRequestHandler(Options options) : options_(std::move(options)) {}
KXSiteRequestHandler::~KXSiteRequestHandler() = default;

// Never waits for a handle: with the pool empty it makes a new one, after the lock is released.
// The pool limits idle handles, not parallel requests.
std::unique_ptr<platform::net::HttpHandle> KXSiteRequestHandler::takeHandle() {
    {
        std::lock_guard<std::mutex> lock(poolMutex_);
        if (!pool_.empty()) {
            auto handle = std::move(pool_.back());
            pool_.pop_back();
            return handle;
        }
    }
    return std::make_unique<platform::net::HttpHandle>();
}

void KXSiteRequestHandler::returnHandle(std::unique_ptr<platform::net::HttpHandle> handle) {
    std::lock_guard<std::mutex> lock(poolMutex_);
    // With six requests ending together, four handles are kept and two destroyed.
    if (pool_.size() < kPoolSize) pool_.push_back(std::move(handle));
}

Site::ResponseResult KXSiteRequestHandler::perform(const Site::Request& request,
                                                   const KX::CancellationCallback& cancel) {
    using platform::net::TransferFailure;
    if (request.method != Site::Request::GET && request.method != Site::Request::POST)
        return Site::ResponseResult::failure(Site::Error::CONNECTION_ERROR);

    platform::net::HttpRequest http;
    http.url = request.makeUrl();
    http.method = methodName(request.method);
    for (const auto& [name, value] : request.headers) http.headers.emplace_back(name, value);
    // Points at the request's own body without copying it, which holds because the transfer ends
    // before perform() returns.
    if (request.method == Site::Request::POST) http.body = &request.body;
    http.maxResponseBody = options_.maxResponseBody;
    http.timeout = options_.timeout;
    http.protocols = "https";
    http.connectTo = options_.connectTo;
    http.tls.caFile = options_.caFile;
    http.direct = !options_.connectTo.empty();
    bool cancelled = false;
    if (cancel)
        http.progress = [&cancel, &cancelled](int64_t, int64_t) {
            // Once cancel() has answered CANCEL it is not asked again, and the flag stays set to
            // tell the caller's cancellation from other aborts.
            cancelled = cancelled || cancel() == KX::CANCEL;
            return !cancelled;
        };

    // The log lines' texts are made only when info lines are kept at all.
    const bool logging = KX::Log::wants(KX::Log::Channel::Service, LogLevelInfo);
    if (logging) {
        // Passwords are stripped before the text is cut, so the cut cannot split a parameter and
        // hide it from the stripping.
        const std::string bodyPart = request.body.empty()
                                         ? std::string()
                                         : "\n" + loggable(VelmoraClientCommon::stripPasswordURLParameters(
                                                      KXJSONFromatter::formattedStringWithData(request.body)));
        KXLogInfo("[%s] %s: %s%s", kTag, http.method.c_str(),
                  VelmoraClientCommon::stripPasswordURLParameters(http.url).c_str(), bodyPart.c_str());
    }

    auto handle = takeHandle();
    platform::net::HttpResponse response = handle->perform(http);
    returnHandle(std::move(handle));

    // Both conditions are needed: a transfer that completed despite a late cancel still gives its
    // response, and an abort nobody asked for counts as a connection error.
    if (response.failure == TransferFailure::Aborted && cancelled)
        return Site::ResponseResult::failure(Site::Error::CANCELLED);
    // The upper bound guards the cast to uint16_t below, where 65736 would turn into 200.
    if (!response.completed() || response.status <= 0 || response.status > 0xffff) {
        KXLogWarning("[%s] Response error: %s (%s)", kTag, platform::net::transferFailureName(response.failure),
                     VelmoraClientCommon::stripPasswordURLParameters(response.errorText).c_str());
        return Site::ResponseResult::failure(Site::Error::CONNECTION_ERROR);
    }
    if (logging)
        KXLogInfo(
            "[%s] Response: %ld:\n%s", kTag, response.status,
            loggable(VelmoraClientCommon::stripMusicDataLines(KXJSONFromatter::formattedStringWithData(response.body)))
                .c_str());
    // The body is moved out last, because the log line above still reads it.
    return Site::ResponseResult(Site::Response{static_cast<uint16_t>(response.status), std::move(response.body)});
}
