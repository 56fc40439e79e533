#pragma once
// The transport under the WebDAV client: carries out request records and
// parses PROPFIND answers. The desktop layer implements it over the HTTP
// client.
//
// Guarantees an implementation gives:
// - Every operation answers a result and throws nothing; HTTP statuses come
//   back untouched in the Response (the sender judges them).
// - performRequest blocks the caller for the whole transfer and polls the
//   record's callback during it; CANCEL ends it with CANCELLED.
// - One object is never called from two threads at once (its connection's
//   send lock sees to that); init() precedes requests and reset() undoes it.
// - createInstance() answers a new, uninitialised transport of the same kind
//   and settings that shares nothing that reset() or closeActiveSockets()
//   touch: each connection works on an instance of its own.

#include <memory>
#include <string>
#include <vector>

#include "common/ClientCommon/WebDAV/Requests.h"

namespace WebDav {

class NativeAPI {
public:
    virtual ~NativeAPI() = default;

    virtual KX::SimpleResult<Error> init() = 0;
    virtual void reset() = 0;

    virtual Result<Response> performRequest(const PropFindRequest& request) = 0;
    virtual Result<Response> performRequest(const GetRequest& request) = 0;
    virtual Result<Response> performRequest(const HeadRequest& request) = 0;
    virtual Result<Response> performRequest(const SimplePutRequest& request) = 0;
    virtual Result<Response> performRequest(const StreamedPutRequest& request) = 0;
    virtual Result<Response> performRequest(const MakeCollectionRequest& request) = 0;
    virtual Result<Response> performRequest(const DeleteRequest& request) = 0;

    // The entries of a PROPFIND multistatus BODY, hrefs made relative to the
    // path of CONNECTIONSTRING; HTTP_STATUS_ERROR for a body that does not parse.
    virtual KX::Result<std::vector<PropertySet>, Error> parseProperties(const std::string& connectionString,
                                                                        const Bytes& body) = 0;
    virtual void closeActiveSockets() = 0;

    virtual std::shared_ptr<NativeAPI> createInstance() const = 0;
};

}  // namespace WebDav
