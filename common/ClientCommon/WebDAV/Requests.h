#pragma once
// The request records: what one WebDAV request is on its way from a sender
// to the transport.
//
// Guarantees: a record lives on the stack of the thread that builds it and is
// used by that thread and, during the transfer, by the transport's polls of
// its callback. Records are made and destroyed as their exact type; the bases
// cannot be destroyed on their own. validate() calls the record's callback
// and nothing else; nothing here throws except std::bad_alloc.

#include <map>
#include <memory>
#include <string>

#include "common/ClientCommon/WebDAV/InputStreamProxy.h"
#include "common/ClientCommon/WebDAV/Types.h"

namespace WebDav {

class Request {
public:
    Request(std::string url, std::string path) : url(std::move(url)), path(std::move(path)) {}

    // Called by the sender before every attempt; an error ends the request.
    virtual KX::SimpleResult<Error> validate() const = 0;

    // The connection string; the transport resolves `path` against it.
    std::string url;
    std::string path;
    // Copied from the connection before every attempt; "" for plain HTTP.
    std::string psk;
    // Header name to value; a value replaces one of the same name.
    std::map<std::string, std::string> headers;

protected:
    ~Request() = default;
    Request(const Request&) = default;
    Request& operator=(const Request&) = default;
};

template <class Callback>
class RequestWithCallback : public Request {
public:
    using Request::Request;
    // May be empty.
    Callback callback;

protected:
    ~RequestWithCallback() = default;
    RequestWithCallback(const RequestWithCallback&) = default;
    RequestWithCallback& operator=(const RequestWithCallback&) = default;
};

class RequestWithCancellation : public RequestWithCallback<CancellationCallback> {
public:
    using RequestWithCallback::RequestWithCallback;
    // CANCELLED when the callback answers CANCEL; an empty callback passes.
    KX::SimpleResult<Error> validate() const override {
        if (callback && callback() == KX::CANCEL) return Error(Error::CANCELLED);
        return {};
    }

protected:
    ~RequestWithCancellation() = default;
    RequestWithCancellation(const RequestWithCancellation&) = default;
    RequestWithCancellation& operator=(const RequestWithCancellation&) = default;
};

class GetRequest final : public RequestWithCancellation {
public:
    using RequestWithCancellation::RequestWithCancellation;
};

class HeadRequest final : public RequestWithCancellation {
public:
    using RequestWithCancellation::RequestWithCancellation;
};

class MakeCollectionRequest final : public RequestWithCancellation {
public:
    using RequestWithCancellation::RequestWithCancellation;
};

class DeleteRequest final : public RequestWithCancellation {
public:
    using RequestWithCancellation::RequestWithCancellation;
};

class SimplePutRequest final : public RequestWithCancellation {
public:
    using RequestWithCancellation::RequestWithCancellation;
    Bytes body;
};

class PropFindRequest final : public RequestWithCancellation {
public:
    using RequestWithCancellation::RequestWithCancellation;
    // The XML request body.
    Bytes body;
};

// Cancellation of an upload is polled through the sending callback during
// the transfer, so validate() always passes.
class StreamedPutRequest final : public RequestWithCallback<SendingCallback> {
public:
    using RequestWithCallback::RequestWithCallback;
    KX::SimpleResult<Error> validate() const override { return {}; }
    // The upload body; the transport opens it for each attempt and reads its count.
    std::shared_ptr<InputStreamProxy> stream;
};

}  // namespace WebDav
