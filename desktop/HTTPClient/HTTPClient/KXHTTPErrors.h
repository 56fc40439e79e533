#pragma once
// The HTTP client's failures: platform::Error values in the domain
// KXHTTPRequestErrorDomain with the small codes below. The HTTP status of a
// completed transfer is never an error at this level.

#include "platform/base/Error.h"
#include "platform/net/HttpTransfer.h"

#include <map>
#include <string>

inline constexpr const char* KXHTTPRequestErrorDomain = "com.korvex.KXHTTPRequestErrorDomain";
inline constexpr const char* KXHTTPResponceParsingErrorDomain = "com.korvex.KXHTTPResponceParsingErrorDomain";

enum KXHTTPRequestErrorCode : int {
    KXHTTPRequestErrorNoRequest = 0,         // no request, or the session has no curl session
    KXHTTPRequestErrorTransferFailed = 1,    // no connection, name lookup ...
    KXHTTPRequestErrorRefused = 2,           // access refused, or the TLS handshake failed (wrong key)
    KXHTTPRequestErrorSetupFailed = 3,       // an option was refused while preparing the transfer
    KXHTTPRequestErrorBodyReadFailed = 4,    // the upload stream's read failed
    KXHTTPRequestErrorSendFailed = 5,        // sending failed: the connection broke while a request went out
    KXHTTPRequestErrorAborted = 6,           // the progress block answered false
    KXHTTPRequestErrorResponseTooLarge = 7,  // the answer's body exceeded the request's cap
    KXHTTPRequestErrorTimedOut = 8,          // no answer within the request's time limit or at its low speed
    KXHTTPRequestErrorConnectionLost = 9,    // the connection broke while the answer was awaited or read
};

class KXHTTPErrors {
public:
    static platform::Error requestErrorWithCode(int code);
    // Code 0 in the parsing domain; the entries become the message.
    static platform::Error parsingErrorWithUserInfo(const std::map<std::string, std::string>& userInfo);
    // The request error code of a transfer that did not complete.
    static int codeForFailure(platform::net::TransferFailure failure);
};
