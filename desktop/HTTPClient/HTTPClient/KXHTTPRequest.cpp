/*
 * Holds what a request needs and writes it into the transfer description. Each configureCurlHandle
 * override first calls its base class, returns at once if that refuses, and then sets its own
 * part, so the most derived class has the last word on the method. The base class fills in the
 * URL, headers, limits and progress callback; the post classes add a body, either from memory or
 * pulled from a stream during the transfer. The session later stores the answer through
 * setResponse.
 */
#include "desktop/HTTPClient/HTTPClient/KXHTTPRequest.h"

#include <chrono>

#include "common/ClientCommon/PasswordStripper.h"

namespace {

bool isHttps(const std::string& url) {
    return url.size() >= 8 && (url.compare(0, 8, "https://") == 0 || url.compare(0, 8, "HTTPS://") == 0);
}

}  // namespace

KXHTTPRequest::KXHTTPRequest(std::string url) : url_(std::move(url)) { headers_["Content-Type"] = ""; }

std::string KXHTTPRequest::contentType() const {
    const auto it = headers_.find("Content-Type");
    return it == headers_.end() ? std::string() : it->second;
}

// No type is stored as an empty string, so the header entry stays in the map, just as the
// constructor creates it.
void KXHTTPRequest::setContentType(const std::optional<std::string>& type) {
    headers_["Content-Type"] = type.value_or("");
}

// Keeps the result of copy() rather than the caller's object; null removes the parameters.
void KXHTTPRequest::setParams(const std::shared_ptr<const KXHTTPRequestParams>& params) {
    params_ = params ? params->copy() : nullptr;
}

void KXHTTPRequest::setResponse(long status, std::vector<uint8_t> body) {
    responseCode_ = static_cast<uint16_t>(status);
    responseData_ = std::move(body);
}

int KXHTTPRequest::configureCurlHandle(platform::net::HttpRequest& t) {
    t.url = url_;
    for (const auto& [name, value] : headers_) t.headers.emplace_back(name, value);
    t.maxResponseBody = maxResponseLength_;
    if (progressBlock_) t.progress = progressBlock_;
    // Without parameters the time limits and the redirect setting stay at the transfer's defaults;
    // the URL, headers, body cap and progress callback are already set by now.
    if (!params_) return 0;
    // Values below 1, negative ones included, become 0, which the connect limit below treats as no
    // overall limit. With a timeout of 0 and a low-speed time of 30, connecting gets 30 s; with a
    // timeout of 60, connectTimeout is left alone.
    t.timeout = std::chrono::seconds(params_->requestTimeout() >= 1 ? params_->requestTimeout() : 0);
    if (params_->lowSpeedTime() > 0) {
        t.lowSpeedTime = static_cast<long>(params_->lowSpeedTime());
        // The low-speed check begins only once connected: without a limit of
        // its own, a peer that takes the connection but never finishes the
        // TLS handshake would hold the request for libcurl's 300 s.
        if (t.timeout.count() == 0) t.connectTimeout = std::chrono::seconds(params_->lowSpeedTime());
    }
    t.followLocation = params_->followLocation();
    return 0;
}

// The key appears only in masked form, and only for https URLs, so the result can go to the log.
std::string KXHTTPRequest::debugDescription() const {
    std::string key;
    if (isHttps(url_)) key = " <psk=" + VelmoraClientCommon::maskedPSK(params_ ? params_->PSK() : std::string()) + ">";
    return url_ + key + " (" + className() + ")";
}

int KXHTTPGetRequest::configureCurlHandle(platform::net::HttpRequest& t) {
    if (const int refused = KXHTTPRequest::configureCurlHandle(t)) return refused;
    t.method = "GET";
    return 0;
}

int KXHTTPHeadRequest::configureCurlHandle(platform::net::HttpRequest& t) {
    if (const int refused = KXHTTPRequest::configureCurlHandle(t)) return refused;
    t.method = "HEAD";
    return 0;
}

int KXWebDAVDeleteRequest::configureCurlHandle(platform::net::HttpRequest& t) {
    if (const int refused = KXHTTPRequest::configureCurlHandle(t)) return refused;
    t.method = "DELETE";
    return 0;
}

int KXWebDAVMakeCollectionRequest::configureCurlHandle(platform::net::HttpRequest& t) {
    if (const int refused = KXHTTPRequest::configureCurlHandle(t)) return refused;
    t.method = "MKCOL";
    return 0;
}

int KXHTTPBasePostRequest::configureCurlHandle(platform::net::HttpRequest& t) {
    if (const int refused = KXHTTPRequest::configureCurlHandle(t)) return refused;
    t.method = "POST";
    return 0;
}

KXHTTPSimplePostRequest::KXHTTPSimplePostRequest(std::string url, std::vector<uint8_t> data)
    : KXHTTPBasePostRequest(std::move(url)), data_(std::move(data)) {}

int KXHTTPSimplePostRequest::configureCurlHandle(platform::net::HttpRequest& t) {
    if (const int refused = KXHTTPBasePostRequest::configureCurlHandle(t)) return refused;
    // The request outlives the transfer that reads its body.
    t.body = &data_;
    return 0;
}

int KXHTTPSimplePutRequest::configureCurlHandle(platform::net::HttpRequest& t) {
    if (const int refused = KXHTTPSimplePostRequest::configureCurlHandle(t)) return refused;
    // Has to come after the base call, which sets POST; the body pointer set there is kept.
    t.method = "PUT";
    return 0;
}

int KXWebDAVPropFindRequest::configureCurlHandle(platform::net::HttpRequest& t) {
    if (const int refused = KXHTTPSimplePostRequest::configureCurlHandle(t)) return refused;
    t.method = "PROPFIND";
    return 0;
}

KXHTTPStreamedPostRequest::KXHTTPStreamedPostRequest(std::string url, std::shared_ptr<KX::InputStream> stream)
    : KXHTTPBasePostRequest(std::move(url)), stream_(std::move(stream)) {
    // Set in the constructor, not in configureCurlHandle, so a caller can still change both
    // headers before the request runs.
    headers()["Transfer-Encoding"] = "chunked";
    headers()["Expect"] = "";
}

// Closes the stream even if the request never ran. The stream is shared, so other holders find it
// closed as well.
KXHTTPStreamedPostRequest::~KXHTTPStreamedPostRequest() {
    if (stream_) stream_->close();
}

// Feeds the transfer and keeps running totals for the log: reads of 1000 and 500 bytes make
// readSize_ 1500. A negative result is returned unchanged but counted and logged as 0 bytes, while
// its time is still added. Without a stream it returns 0.
int64_t KXHTTPStreamedPostRequest::readData(uint8_t* buffer, size_t room) {
    if (!stream_) return 0;
    const auto started = std::chrono::steady_clock::now();
    const int64_t got = stream_->read(buffer, room);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    readTime_ += took;
    if (got > 0) readSize_ += static_cast<uint64_t>(got);
    if (const auto& log = logger())
        log->extended("[CURL] read data: bytes = %lu (%lu), time = %.3f (%.3f)",
                      static_cast<unsigned long>(got > 0 ? got : 0), static_cast<unsigned long>(readSize_), took,
                      readTime_);
    return got;
}

int KXHTTPStreamedPostRequest::configureCurlHandle(platform::net::HttpRequest& t) {
    if (const int refused = KXHTTPBasePostRequest::configureCurlHandle(t)) return refused;
    // The reader captures this, so the request must stay alive until the transfer has ended.
    t.bodyReader = [this](uint8_t* buffer, size_t room) { return readData(buffer, room); };
    // Fewer, larger reads and chunks: the stream is read on this queue anyway.
    t.uploadBufferSize = 512 * 1024;
    return 0;
}

int KXHTTPStreamedPutRequest::configureCurlHandle(platform::net::HttpRequest& t) {
    if (const int refused = KXHTTPStreamedPostRequest::configureCurlHandle(t)) return refused;
    // Replaces the POST set further down the chain; the reader and buffer size stay.
    t.method = "PUT";
    return 0;
}
