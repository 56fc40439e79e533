#pragma once
// The requests of the HTTP client. A request carries the URL, the header
// dictionary, its parameters, an optional progress block and, once a transfer
// has completed, the HTTP status and body. configureCurlHandle() describes it
// to the transfer; each class adds its own options after its superclass's.
//
// Guarantees and limits:
// - A request serves one transfer at a time; while a session runs it, only
//   that session's queue touches it (the caller is blocked).
// - A header whose value is empty is not sent at all, not even one libcurl
//   would add itself: a new request carries "Content-Type" = "" so no
//   Content-Type of libcurl's own goes out; streamed requests carry
//   "Expect" = "" and "Transfer-Encoding" = "chunked".
// - The answer body is bounded by maxResponseLength() (64 MiB unless set):
//   a longer one fails the transfer (KXHTTPRequestErrorResponseTooLarge).
// - The progress block runs on the session's queue, inside the transfer;
//   answering false aborts it (KXHTTPRequestErrorAborted).
// - The time limit, or with none the low-speed time, bounds connecting too
//   (the TLS handshake included); running out of either is
//   KXHTTPRequestErrorTimedOut.
// - A streamed request reads its body from its KX::InputStream on the
//   session's queue, straight into libcurl's buffer, and closes the stream
//   when the request is released.

#include "common/ClientCommon/Music/InputStream.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPRequestParams.h"
#include "desktop/KorvexMacToolkit/KXLogger.h"
#include "platform/net/HttpTransfer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KXHTTPRequest {
public:
    using ProgressBlock = std::function<bool(int64_t downloaded, int64_t uploaded)>;
    static constexpr size_t kDefaultMaxResponseLength = 64 * 1024 * 1024;

    explicit KXHTTPRequest(std::string url);
    virtual ~KXHTTPRequest() = default;
    KXHTTPRequest(const KXHTTPRequest&) = delete;
    KXHTTPRequest& operator=(const KXHTTPRequest&) = delete;

    const std::string& url() const { return url_; }
    std::map<std::string, std::string>& headers() { return headers_; }
    const std::map<std::string, std::string>& headers() const { return headers_; }
    std::string contentType() const;
    void setContentType(const std::optional<std::string>& type);  // none: the empty string

    const ProgressBlock& progressBlock() const { return progressBlock_; }
    void setProgressBlock(ProgressBlock block) { progressBlock_ = std::move(block); }
    // Stored as a copy of PARAMS.
    const std::shared_ptr<KXHTTPRequestParams>& params() const { return params_; }
    void setParams(const std::shared_ptr<const KXHTTPRequestParams>& params);
    // Set by the session before each transfer (verbose sessions only).
    const std::shared_ptr<KXLogger>& logger() const { return logger_; }
    void setLogger(std::shared_ptr<KXLogger> logger) { logger_ = std::move(logger); }

    size_t maxResponseLength() const { return maxResponseLength_; }
    void setMaxResponseLength(size_t bytes) { maxResponseLength_ = bytes; }

    // 0 and none until a transfer completes.
    uint16_t responseCode() const { return responseCode_; }
    const std::optional<std::vector<uint8_t>>& responseData() const { return responseData_; }
    // The status is cut to 16 bits.
    void setResponse(long status, std::vector<uint8_t> body);

    virtual bool canReceiveOutOfSpaceError() const { return false; }
    // Adds this request's options to TRANSFER; answers 0, or the refusal.
    virtual int configureCurlHandle(platform::net::HttpRequest& transfer);
    // "URL <psk=abcd....wxyz> (class)": the key part only for https, the key
    // masked to its first and last four characters.
    std::string debugDescription() const;
    virtual const char* className() const { return "KXHTTPRequest"; }

private:
    std::string url_;
    std::map<std::string, std::string> headers_;
    ProgressBlock progressBlock_;
    std::shared_ptr<KXHTTPRequestParams> params_;
    std::shared_ptr<KXLogger> logger_;
    size_t maxResponseLength_ = kDefaultMaxResponseLength;
    uint16_t responseCode_ = 0;
    std::optional<std::vector<uint8_t>> responseData_;
};

class KXHTTPGetRequest : public KXHTTPRequest {
public:
    using KXHTTPRequest::KXHTTPRequest;
    int configureCurlHandle(platform::net::HttpRequest& transfer) override;
    const char* className() const override { return "KXHTTPGetRequest"; }
};

class KXHTTPHeadRequest : public KXHTTPRequest {
public:
    using KXHTTPRequest::KXHTTPRequest;
    int configureCurlHandle(platform::net::HttpRequest& transfer) override;
    const char* className() const override { return "KXHTTPHeadRequest"; }
};

class KXWebDAVDeleteRequest : public KXHTTPRequest {
public:
    using KXHTTPRequest::KXHTTPRequest;
    int configureCurlHandle(platform::net::HttpRequest& transfer) override;
    const char* className() const override { return "KXWebDAVDeleteRequest"; }
};

class KXWebDAVMakeCollectionRequest : public KXHTTPRequest {
public:
    using KXHTTPRequest::KXHTTPRequest;
    int configureCurlHandle(platform::net::HttpRequest& transfer) override;
    const char* className() const override { return "KXWebDAVMakeCollectionRequest"; }
};

class KXHTTPBasePostRequest : public KXHTTPRequest {
public:
    int configureCurlHandle(platform::net::HttpRequest& transfer) override;
    const char* className() const override { return "KXHTTPBasePostRequest"; }

protected:
    using KXHTTPRequest::KXHTTPRequest;
};

class KXHTTPSimplePostRequest : public KXHTTPBasePostRequest {
public:
    KXHTTPSimplePostRequest(std::string url, std::vector<uint8_t> data);
    const std::vector<uint8_t>& data() const { return data_; }
    int configureCurlHandle(platform::net::HttpRequest& transfer) override;
    const char* className() const override { return "KXHTTPSimplePostRequest"; }

private:
    std::vector<uint8_t> data_;
};

class KXHTTPSimplePutRequest : public KXHTTPSimplePostRequest {
public:
    using KXHTTPSimplePostRequest::KXHTTPSimplePostRequest;
    bool canReceiveOutOfSpaceError() const override { return true; }
    int configureCurlHandle(platform::net::HttpRequest& transfer) override;
    const char* className() const override { return "KXHTTPSimplePutRequest"; }
};

class KXWebDAVPropFindRequest : public KXHTTPSimplePostRequest {
public:
    using KXHTTPSimplePostRequest::KXHTTPSimplePostRequest;
    int configureCurlHandle(platform::net::HttpRequest& transfer) override;
    const char* className() const override { return "KXWebDAVPropFindRequest"; }
};

class KXHTTPStreamedPostRequest : public KXHTTPBasePostRequest {
public:
    KXHTTPStreamedPostRequest(std::string url, std::shared_ptr<KX::InputStream> stream);
    ~KXHTTPStreamedPostRequest() override;  // closes the stream

    const std::shared_ptr<KX::InputStream>& stream() const { return stream_; }
    double readTime() const { return readTime_; }    // seconds spent inside the stream's read
    uint64_t readSize() const { return readSize_; }  // bytes read so far
    // Fills BUFFER from the stream: bytes given, 0 at the end, negative on failure.
    int64_t readData(uint8_t* buffer, size_t room);

    int configureCurlHandle(platform::net::HttpRequest& transfer) override;
    const char* className() const override { return "KXHTTPStreamedPostRequest"; }

private:
    std::shared_ptr<KX::InputStream> stream_;
    double readTime_ = 0;
    uint64_t readSize_ = 0;
};

class KXHTTPStreamedPutRequest : public KXHTTPStreamedPostRequest {
public:
    using KXHTTPStreamedPostRequest::KXHTTPStreamedPostRequest;
    bool canReceiveOutOfSpaceError() const override { return true; }
    int configureCurlHandle(platform::net::HttpRequest& transfer) override;
    const char* className() const override { return "KXHTTPStreamedPutRequest"; }
};
