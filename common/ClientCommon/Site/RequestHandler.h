#pragma once
// The transport of the web API: sends one request and blocks its caller until
// the whole answer is in, the transport fails, or the cancellation callback
// answers CANCEL.
//
// Contract for implementations:
// - Any HTTP status comes back as a Response (401 and 5xx included); only a
//   transport failure (CONNECTION_ERROR) or a cancellation (CANCELLED) is an
//   error.
// - perform() may be called from several threads at once; a request is sent
//   once, never retried here.
// - Handlers are owned through a shared pointer made from their concrete
//   class (the destructor here is not virtual and not public).

#include "common/ClientCommon/Site/Error.h"
#include "common/ClientCommon/Util/Task.h"

namespace Site {

class RequestHandler {
public:
    virtual ResponseResult perform(const Request& request, const KX::CancellationCallback& cancel) = 0;

protected:
    RequestHandler() = default;
    ~RequestHandler() = default;
    RequestHandler(const RequestHandler&) = default;
    RequestHandler& operator=(const RequestHandler&) = default;
};

}  // namespace Site
