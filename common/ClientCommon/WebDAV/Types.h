#pragma once
// The value types and interfaces the whole WebDAV client shares: connection
// parameters, error codes and results, the response of a request, and the
// session and request-sender interfaces.
//
// Guarantees: value types only here, except the two interfaces; nothing
// throws except std::bad_alloc. Every operation of the client answers a
// WebDav::Result: a value or a WebDav::Error, never both.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "common/ClientCommon/Music/InputStream.h"
#include "common/ClientCommon/Util/Task.h"
#include "common/ClientCommon/WebDAV/Path.h"
#include "common/ClientCommon/WebDAV/Properties.h"

namespace WebDav {

struct ConnectionParams {
    // "https://HOST:443" or "http://HOST:8080"; requests go to it + their path.
    std::string connectionString;
    // Lower-case hex text of the pre-shared key; "" for none.
    std::string psk;
    bool useTLS = false;

    bool operator==(const ConnectionParams&) const = default;
};

class Error {
public:
    enum class CODE : int {
        GENERAL_ERROR = 1,
        COMMUNICATION_ERROR = 2,
        CONNECTION_ERROR = 3,
        HTTP_STATUS_ERROR = 4,
        NOT_FOUND = 5,
        OUT_OF_SPACE = 6,
        TRANSFER_ERROR = 7,
        CANCELLED = 8,
    };
    // The codes by their plain names (Error::NOT_FOUND). A scoped enumeration
    // so that a code never converts to a result's bool or number value.
    static constexpr CODE GENERAL_ERROR = CODE::GENERAL_ERROR;
    static constexpr CODE COMMUNICATION_ERROR = CODE::COMMUNICATION_ERROR;
    static constexpr CODE CONNECTION_ERROR = CODE::CONNECTION_ERROR;
    static constexpr CODE HTTP_STATUS_ERROR = CODE::HTTP_STATUS_ERROR;
    static constexpr CODE NOT_FOUND = CODE::NOT_FOUND;
    static constexpr CODE OUT_OF_SPACE = CODE::OUT_OF_SPACE;
    static constexpr CODE TRANSFER_ERROR = CODE::TRANSFER_ERROR;
    static constexpr CODE CANCELLED = CODE::CANCELLED;

    // Why a CONNECTION_ERROR happened, where the transport or the sender
    // knows it; a person is told the cause (see Music::failureCauseText).
    enum class Cause : uint8_t {
        UNKNOWN = 0,
        UNREACHABLE,      // nothing took the connection (refused, no route, name not found)
        KEY_REFUSED,      // the TLS handshake with the watch's pre-shared key failed
        CONNECTION_LOST,  // the connection broke during the request (reset, closed midway)
        NO_ANSWER,        // taken, but no answer within the request's limits
        SERVER_ERROR,     // the watch answered a status of 500 or more (httpStatus())
    };
    // What the request that failed was, for the cause's text.
    enum class Request : uint8_t { UNKNOWN = 0, LISTING, READ, CHECK, WRITE, NEW_FOLDER, DELETION };

    constexpr Error(CODE code) : code_(code) {}
    // An HTTP_STATUS_ERROR keeps the status that caused it.
    constexpr Error(CODE code, uint16_t httpStatus) : code_(code), httpStatus_(httpStatus) {}
    // A CONNECTION_ERROR with its cause.
    static constexpr Error connection(Cause cause) {
        Error error(CONNECTION_ERROR);
        error.cause_ = cause;
        return error;
    }
    // A CONNECTION_ERROR of a watch that answered STATUS (500 or more) to REQUEST.
    static constexpr Error serverError(uint16_t status, Request request) {
        Error error(CONNECTION_ERROR, status);
        error.cause_ = Cause::SERVER_ERROR;
        error.request_ = request;
        return error;
    }
    // A CONNECTION_ERROR of a watch that took the request but gave no answer
    // within the request's limits (time-out, or nothing moved at low speed),
    // as opposed to one that could not be reached at all.
    static constexpr Error noAnswer() { return connection(Cause::NO_ANSWER); }
    constexpr CODE code() const { return code_; }
    constexpr int value() const { return static_cast<int>(code_); }
    // The server's status behind the error; 0 when there was none.
    constexpr uint16_t httpStatus() const { return httpStatus_; }
    // True for noAnswer(): the watch stopped answering.
    constexpr bool isNoAnswer() const { return cause_ == Cause::NO_ANSWER; }
    constexpr Cause cause() const { return cause_; }
    constexpr Request request() const { return request_; }
    // "NOT_FOUND" ...; "UNKNOWN" for a code outside the table.
    const char* name() const;

    // Errors are equal when their codes are (whatever their details).
    constexpr bool operator==(const Error& other) const { return code_ == other.code_; }

private:
    CODE code_;
    uint16_t httpStatus_ = 0;
    Cause cause_ = Cause::UNKNOWN;
    Request request_ = Request::UNKNOWN;
};

namespace detail {
template <class T>
struct ResultOf {
    using type = KX::Result<T, Error>;
};
template <>
struct ResultOf<void> {
    using type = KX::SimpleResult<Error>;
};
}  // namespace detail

// Result<T>: a T or an Error; Result<>: nothing or an Error.
template <class T = void>
using Result = typename detail::ResultOf<T>::type;

using Bytes = std::vector<uint8_t>;

struct Response {
    uint16_t status = 0;
    // Empty for HEAD and for replies without a body.
    Bytes body;
};

using CancellationCallback = std::function<KX::CancellationResult()>;
// Called with the number of body bytes read from the upload stream so far.
using SendingCallback = std::function<KX::CancellationResult(unsigned long)>;

class RequestsSender;

class Session {
public:
    virtual ~Session() = default;
    virtual std::shared_ptr<RequestsSender> getSender() = 0;
    virtual void resetSession() = 0;
};

// Performs WebDAV requests; made and held only by shared pointers. Every
// operation is synchronous and blocks the caller for the whole request.
class RequestsSender : public std::enable_shared_from_this<RequestsSender> {
public:
    enum PropFindFlags : uint32_t {
        NO_PROPERTIES = 0,
        // resourcetype, getcontenttype, getcontentlength, creationdate, getlastmodified
        FILE_PROPERTIES = 1,
        // quota-available-bytes, quota-used-bytes
        QUOTA_PROPERTIES = 2,
    };

    virtual ~RequestsSender() = default;

    virtual KX::Result<std::vector<PropertySet>, Error> performPropFindRequest(const Path& path, const uint8_t& depth,
                                                                               const uint32_t& flags,
                                                                               const CancellationCallback& cancel) = 0;
    virtual Result<Bytes> performGetRequest(const Path& path, const CancellationCallback& cancel) = 0;
    virtual Result<bool> performHeadRequest(const Path& path, const CancellationCallback& cancel) = 0;
    virtual Result<> performPutRequest(const Path& path, const Bytes& body, const CancellationCallback& cancel) = 0;
    virtual Result<uint64_t> performPutRequest(const Path& path, const std::shared_ptr<KX::InputStream>& stream,
                                               const SendingCallback& sending) = 0;
    virtual Result<> performMakeCollectionRequest(const Path& path, const CancellationCallback& cancel) = 0;
    virtual Result<> performDeleteRequest(const Path& path, const CancellationCallback& cancel) = 0;
};

}  // namespace WebDav
