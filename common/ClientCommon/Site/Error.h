#pragma once
// The error codes of every web API call, and the result shapes that carry
// them. A Result holds a value or one of these codes; nothing is thrown.

#include "common/ClientCommon/Site/Request.h"
#include "common/ClientCommon/Util/Result.h"

namespace Site {

enum class Error : int {
    CONNECTION_ERROR = 0,   // no transport, or no HTTP answer
    BAD_REQUEST = 1,        // 400 (other than NOT_ENOUGH_SPACE)
    HTTP_STATUS_ERROR = 2,  // any other status outside 2xx (401 aside)
    UNAUTHORIZED = 3,       // no tokens, refused refresh, 401 after the refresh
    NOT_ENOUGH_SPACE = 4,   // 400 with error code 1011
    INVALID_RESPONSE = 5,   // not the JSON the call expects
    CANCELLED = 6,          // the caller's callback answered CANCEL
};

const char* errorName(Error error);

// The transport's and the authentication manager's answer.
using ResponseResult = KX::Result<Response, Error>;

}  // namespace Site
