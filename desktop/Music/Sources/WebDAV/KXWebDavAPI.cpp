/*
 * Turns WebDAV request records into HTTP requests and runs them one at a time on the session held
 * in session_. Each performRequest overload builds the request from the record's URL and path,
 * sets a limit on the answer's size and hooks up the record's callback, then hands over to
 * perform(). That adds timeouts, key and headers, waits for the session and translates a failure
 * through errorForFailure(). init() has to succeed first, since without a session perform()
 * answers CONNECTION_ERROR; building URLs and parsing properties need no session.
 */
#include "desktop/Music/Sources/WebDAV/KXWebDavAPI.h"

#include "common/ClientCommon/Util/HexDigits.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPErrors.h"
#include "desktop/Music/Sources/WebDAV/KXPropFindParser.h"

#include <limits>

using WebDav::Error;
using WebDav::Response;
using WebDav::Result;

namespace {

// Redirects are not followed, so a 3xx status reaches the caller as an ordinary response. The
// result is const because one set serves many requests.
std::shared_ptr<const KXHTTPRequestParams> makeParams(int64_t timeout, int64_t lowSpeedTime) {
    auto params = KXHTTPRequestParams().mutableCopy();
    params->setRequestTimeout(timeout);
    params->setLowSpeedTime(lowSpeedTime);
    params->setFollowLocation(false);
    return params->copy();
}

// The four parameter sets, made once and shared; the sets with a key get the
// request's key on a copy.
std::shared_ptr<const KXHTTPRequestParams> paramsFor(bool streamed, const std::string& psk) {
    // Function-local statics are initialised once, even with several threads arriving together,
    // and are then shared by every KXWebDavAPI object. A key must therefore never be set on them
    // directly, or it would leak into other connections' requests.
    static const auto plain = makeParams(10, 0);
    static const auto withKey = makeParams(20, 0);
    static const auto streaming = makeParams(0, 25);
    static const auto streamingWithKey = makeParams(0, 25);
    if (psk.empty()) return streamed ? streaming : plain;
    auto copy = (streamed ? streamingWithKey : withKey)->mutableCopy();
    copy->setPSK(psk);
    return copy;
}

// The slash counts as unreserved here so that a whole path can be escaped in one go with its
// separators intact.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// Works on bytes, so "/a b" becomes "/a%20b" and a UTF-8 "é" (C3 A9) becomes "%C3%A9". A percent
// sign is escaped too: pass unescaped paths only, as "%20" would turn into "%2520". The loop
// variable is unsigned because a negative char would give a negative index into the digit table.
std::string escapePath(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (isUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(KX::kUpperHexDigits[c >> 4]);
            out.push_back(KX::kUpperHexDigits[c & 15]);
        }
    }
    return out;
}

}  // namespace

std::shared_ptr<KXWebDavAPI> KXWebDavAPI::createPtr(Settings settings) {
    return std::make_shared<KXWebDavAPI>(std::move(settings));
}

KXWebDavAPI::KXWebDavAPI(Settings settings) : settings_(std::move(settings)) {}

KXWebDavAPI::~KXWebDavAPI() { reset(); }

// May be called again to start over with a fresh session. The verboseLogging function is tested
// before the call because calling an empty std::function throws.
KX::SimpleResult<Error> KXWebDavAPI::init() {
    reset();
    const bool verbose = settings_.verboseLogging && settings_.verboseLogging();
    session_ = KXHTTPSession::create(std::make_shared<KXHTTPSessionParams>(false, false, verbose, settings_.logger));
    if (!session_) return Error(Error::GENERAL_ERROR);
    return {};
}

void KXWebDavAPI::reset() { session_.reset(); }

// Unlike reset(), this leaves session_ in place.
void KXWebDavAPI::closeActiveSockets() {
    if (session_) session_->closeSockets();
}

// The new object shares the logger but not the session, so it needs its own init() before it can
// send.
std::shared_ptr<WebDav::NativeAPI> KXWebDavAPI::createInstance() const { return createPtr(settings_); }

std::string KXWebDavAPI::makeURL(const std::string& connectionString, const std::string& path) {
    if (path.empty()) return connectionString;
    const size_t scheme = connectionString.find("://");
    const size_t authorityEnd =
        scheme == std::string::npos ? std::string::npos : connectionString.find_first_of("/?#", scheme + 3);
    const std::string origin = connectionString.substr(0, authorityEnd);
    return origin + escapePath(path.front() == '/' ? path : "/" + path);
}

// Codes mean something only within their domain, hence the domain check first. The key is looked
// up in the request's parameters, so they must be set before the request fails, as perform() does.
Error KXWebDavAPI::errorForFailure(const platform::Error& failure, const KXHTTPRequest& request) {
    if (failure.domain != KXHTTPRequestErrorDomain) return Error(Error::GENERAL_ERROR);
    const bool withKey = request.params() && !request.params()->PSK().empty();
    switch (failure.code) {
        case KXHTTPRequestErrorTransferFailed: return Error::connection(Error::Cause::UNREACHABLE);
        case KXHTTPRequestErrorRefused:
            return Error::connection(withKey ? Error::Cause::KEY_REFUSED : Error::Cause::UNKNOWN);
        case KXHTTPRequestErrorTimedOut: return Error::noAnswer();
        case KXHTTPRequestErrorSetupFailed: return Error(Error::GENERAL_ERROR);
        case KXHTTPRequestErrorBodyReadFailed:
        case KXHTTPRequestErrorResponseTooLarge: return Error(Error::TRANSFER_ERROR);
        // A connection that broke while a request went out or its answer came
        // back: lost, whatever the request (a full watch answers 507).
        case KXHTTPRequestErrorSendFailed:
        case KXHTTPRequestErrorConnectionLost: return Error::connection(Error::Cause::CONNECTION_LOST);
        case KXHTTPRequestErrorAborted: return Error(Error::CANCELLED);
        default: return Error(Error::GENERAL_ERROR);
    }
}

Result<Response> KXWebDavAPI::perform(const std::shared_ptr<KXHTTPRequest>& request, const WebDav::Request& record,
                                      bool streamed) {
    request->setParams(paramsFor(streamed, record.psk));
    // A header of the record replaces one of the same name already on the request.
    for (const auto& [name, value] : record.headers) request->headers()[name] = value;
    if (!session_) return Error(Error::CONNECTION_ERROR);
    // Only a failed exchange becomes an error here; a 404 or 507 is a successful result carrying
    // that code.
    if (const auto done = session_->performReguest(request); !done) return errorForFailure(done.error(), *request);
    const auto& body = request->responseData();
    return Response{request->responseCode(), body ? *body : WebDav::Bytes()};
}

namespace {

// The progress block of a record with a cancellation callback.
template <class Record>
void pollCallback(KXHTTPRequest& request, const Record& record) {
    // The block refers to the record's callback without copying it. This holds because the record
    // outlives the synchronous perform() call; a request kept and run later would be left with a
    // dangling reference.
    if (!record.callback) return;
    const auto& callback = record.callback;
    request.setProgressBlock([&callback](int64_t, int64_t) { return callback() == KX::CONTINUE; });
}

}  // namespace

Result<Response> KXWebDavAPI::performRequest(const WebDav::PropFindRequest& record) {
    auto request = std::make_shared<KXWebDAVPropFindRequest>(makeURL(record.url, record.path), record.body);
    // Sharing the parser's limit means an answer too large to parse already fails during the
    // transfer.
    request->setMaxResponseLength(KXPropFindParser::kMaxBodySize);
    pollCallback(*request, record);
    return perform(request, record, false);
}

Result<Response> KXWebDavAPI::performRequest(const WebDav::GetRequest& record) {
    auto request = std::make_shared<KXHTTPGetRequest>(makeURL(record.url, record.path));
    request->setMaxResponseLength(kMaxGetAnswer);
    pollCallback(*request, record);
    return perform(request, record, false);
}

Result<Response> KXWebDavAPI::performRequest(const WebDav::HeadRequest& record) {
    auto request = std::make_shared<KXHTTPHeadRequest>(makeURL(record.url, record.path));
    // A HEAD has no body to bound; a cap would be held against the size the
    // answer announces for the resource.
    request->setMaxResponseLength(std::numeric_limits<size_t>::max());
    pollCallback(*request, record);
    return perform(request, record, false);
}

Result<Response> KXWebDavAPI::performRequest(const WebDav::SimplePutRequest& record) {
    auto request = std::make_shared<KXHTTPSimplePutRequest>(makeURL(record.url, record.path), record.body);
    request->setMaxResponseLength(kMaxOtherAnswer);
    pollCallback(*request, record);
    return perform(request, record, false);
}

Result<Response> KXWebDavAPI::performRequest(const WebDav::StreamedPutRequest& record) {
    // Opened before anything is sent, so an unreadable source fails without network traffic. A
    // null stream skips this step.
    if (record.stream && !record.stream->open()) return Error(Error::TRANSFER_ERROR);
    std::shared_ptr<KX::InputStream> stream = record.stream;
    auto request = std::make_shared<KXHTTPStreamedPutRequest>(makeURL(record.url, record.path), stream);
    request->setMaxResponseLength(kMaxOtherAnswer);
    if (record.callback) {
        const auto& callback = record.callback;
        // The callback gets the bytes read from the stream so far, not the counts the progress
        // block receives, and 0 when there is no stream. The raw pointer stays valid because the
        // record holds the stream throughout the call.
        const WebDav::InputStreamProxy* proxy = record.stream.get();
        request->setProgressBlock([&callback, proxy](int64_t, int64_t) {
            return callback(static_cast<unsigned long>(proxy ? proxy->bytesRead() : 0)) == KX::CONTINUE;
        });
    }
    return perform(request, record, true);
}

Result<Response> KXWebDavAPI::performRequest(const WebDav::MakeCollectionRequest& record) {
    auto request = std::make_shared<KXWebDAVMakeCollectionRequest>(makeURL(record.url, record.path));
    request->setMaxResponseLength(kMaxOtherAnswer);
    pollCallback(*request, record);
    return perform(request, record, false);
}

Result<Response> KXWebDavAPI::performRequest(const WebDav::DeleteRequest& record) {
    auto request = std::make_shared<KXWebDAVDeleteRequest>(makeURL(record.url, record.path));
    request->setMaxResponseLength(kMaxOtherAnswer);
    pollCallback(*request, record);
    return perform(request, record, false);
}

// A parser serves a single parse, so each call makes its own. It keeps only a pointer to the body,
// which the caller's reference keeps alive until parse() returns.
KX::Result<std::vector<WebDav::PropertySet>, Error> KXWebDavAPI::parseProperties(const std::string& connectionString,
                                                                                 const WebDav::Bytes& body) {
    KXPropFindParser parser(KXPropFindParser::rootPathOfURL(connectionString), body.data(), body.size());
    return parser.parse();
}
