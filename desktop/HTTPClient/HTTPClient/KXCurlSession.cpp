/*
 * Runs requests over one transfer handle that is kept between them, so that later ones can reuse
 * its connection. performReguest creates the handle when there is none, lets setupCurlForRequest
 * fill a fresh HttpRequest from the session's parameters and then from the request, and performs
 * it. The answer ends up in the request, a failure in the returned error. With verbose logging,
 * trace splits libcurl's text into lines and scrubs each before log writes it.
 */
#include "desktop/HTTPClient/HTTPClient/KXCurlSession.h"

#include "desktop/HTTPClient/HTTPClient/KXCurlSessionPSKStorage.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPErrors.h"
#include "common/ClientCommon/PasswordStripper.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr const char* kCipherList = "ECDHE-PSK-AES128-CBC-SHA256";

// Checks the byte pattern only: the lead byte tells how many continuation bytes must follow. For
// C3 A9, C3 >> 5 is 6, so one is expected; A9 >> 6 is 2, and the scan moves on by two. Empty text
// passes.
bool isUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c >> 5) == 0x6)
            extra = 1;
        else if ((c >> 4) == 0xE)
            extra = 2;
        else if ((c >> 3) == 0x1E)
            extra = 3;
        else
            return false;
        // The remainder counts the lead byte too, so a sequence cut off at the end (E2 82: extra
        // 2, 2 bytes left) is refused before s[i + k] reads past it.
        if (extra >= s.size() - i) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
        i += extra + 1;
    }
    return true;
}

// A header line is judged by its name, any other line (the request line,
// libcurl's own notes) by its content; the log's one scrubber does both.
std::string shownLine(std::string_view line) {
    const std::string text(line);
    const size_t colon = text.find(':');
    if (colon == 0 || colon == std::string::npos || text.find(' ') < colon)
        return VelmoraClientCommon::stripPasswordURLParameters(text);
    // A header without a value makes the search return npos; capped to the size, it gives an empty
    // value where substr would otherwise throw.
    const size_t valueStart = std::min(text.find_first_not_of(" \t", colon + 1), text.size());
    return text.substr(0, valueStart) +
           VelmoraClientCommon::stripHeaderValue(text.substr(0, colon), text.substr(valueStart));
}

}  // namespace

KXCurlSession::KXCurlSession(std::shared_ptr<const KXHTTPSessionParams> params) : params_(std::move(params)) {}

KXCurlSession::~KXCurlSession() {
    // The handle's key registration goes with it.
    handle_.reset();
}

const void* KXCurlSession::handle() const { return handle_ ? handle_->id() : nullptr; }

void KXCurlSession::log(const char* tag, const char* format, ...) const {
    const auto& logger = params_ ? params_->logger() : nullptr;
    if (!logger) return;
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    // Longer text is cut to 2047 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    logger->extended("[%s] %s", tag, text);
}

void KXCurlSession::trace(platform::net::TraceKind, std::string_view text) const {
    // One malformed sequence drops the whole block, which keeps binary data out of the text log.
    if (!isUtf8(text)) return;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
        log("CURL", "%s", shownLine(part).c_str());
        start = end + 1;
    }
}

void KXCurlSession::resetCurl() {
    // Each transfer starts from libcurl's defaults and ends with them; the
    // connection stays open.
}

int KXCurlSession::setupCurlForRequest(KXHTTPRequest& request, platform::net::HttpRequest& t) {
    if (params_) {
        t.tls.verifyHost = params_->verifySSLSertificates();
        t.tls.verifyPeer = params_->verifySSLSertificates();
        // The key comes from the request's parameters, not the session's. The cipher named here is
        // a TLS 1.2 suite, hence the version limit that goes with it.
        if (request.params() && !request.params()->PSK().empty()) {
            t.tls.tls12Only = true;
            t.tls.cipherList = kCipherList;
            t.tls.pskHex = request.params()->PSK();
            t.tls.pskIdentity = KXCurlSessionPSKStorage::kIdentity;
        }
        if (params_->useSystemProxy()) {
            if (const auto proxy = platform::net::environmentProxyFor(request.url())) {
                t.proxyHost = proxy->host;
                t.proxyPort = proxy->port;
            }
        }
        t.direct = t.proxyHost.empty();
    }
    if (params_ && params_->verboseLogging()) {
        // The callback holds a bare this; in performReguest the transfer is a local, so it ends
        // before the session can.
        t.trace = [this](platform::net::TraceKind kind, std::string_view text) { trace(kind, text); };
        request.setLogger(params_->logger());
    } else {
        // Clears a logger that an earlier run in a verbose session may have left in the same
        // request.
        request.setLogger(nullptr);
    }
    return request.configureCurlHandle(t);
}

platform::Expected<void> KXCurlSession::performReguest(KXHTTPRequest* request) {
    if (!request) return KXHTTPErrors::requestErrorWithCode(KXHTTPRequestErrorNoRequest);
    const bool verbose = params_ && params_->verboseLogging();
    if (!handle_) {
        handle_ = std::make_unique<platform::net::HttpHandle>();
        for (const char* tag : {"HTTP", "CURL"}) {
            if (tag[0] == 'C' && !verbose) break;
            log(tag, "------------------------------------");
            log(tag, "New session");
        }
    }
    resetCurl();
    platform::net::HttpRequest transfer;
    // Any non-zero result stops here: nothing is sent, and the request keeps whatever response it
    // had.
    if (const int refused = setupCurlForRequest(*request, transfer)) {
        const platform::Error error = KXHTTPErrors::requestErrorWithCode(KXHTTPRequestErrorSetupFailed);
        log("HTTP", "Could not setup request %s: %s (%d)", request->debugDescription().c_str(), error.message.c_str(),
            refused);
        return error;
    }
    log("HTTP", "Request: %s", request->debugDescription().c_str());
    platform::net::HttpResponse response = handle_->perform(transfer);
    resetCurl();
    if (response.completed()) {
        if (verbose) log("CURL", "Request finished: total time = %.3f", response.totalTime);
        // The length has to be logged before the next statement moves the body away.
        log("HTTP", "Response: %ld <length = %lu, time = %.3f>", response.status,
            static_cast<unsigned long>(response.body.size()), response.totalTime);
        request->setResponse(response.status, std::move(response.body));
        return {};
    }
    const platform::Error error = KXHTTPErrors::requestErrorWithCode(KXHTTPErrors::codeForFailure(response.failure));
    // The transfer layer can also refuse the set-up, after setupCurlForRequest accepted it; that
    // is logged with its error text instead of a curl code.
    if (response.failure == platform::net::TransferFailure::Setup) {
        log("HTTP", "Could not setup request %s: %s (%s)", request->debugDescription().c_str(), error.message.c_str(),
            response.errorText.c_str());
        return error;
    }
    log("HTTP", "Response: error = %d <time = %.3f>", response.curlCode, response.totalTime);
    return error;
}

void KXCurlSession::closeSockets() {
    if (!handle_) return;
    log("HTTP", "Finishing session...");
    if (params_ && params_->verboseLogging()) log("CURL", "Finishing session...");
    handle_.reset();
}
