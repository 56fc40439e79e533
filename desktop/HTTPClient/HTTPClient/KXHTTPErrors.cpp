/*
 * Builds the client's error values and translates transfer failures into its codes. For a failed
 * transfer, codeForFailure picks the code first, then requestErrorWithCode adds the domain and the
 * fixed text from describe.
 */
#include "desktop/HTTPClient/HTTPClient/KXHTTPErrors.h"

namespace {

const char* describe(int code) {
    switch (code) {
        case KXHTTPRequestErrorNoRequest: return "no request";
        case KXHTTPRequestErrorTransferFailed: return "transfer failed";
        case KXHTTPRequestErrorRefused: return "refused or TLS failed";
        case KXHTTPRequestErrorSetupFailed: return "set-up failed";
        case KXHTTPRequestErrorBodyReadFailed: return "body read failed";
        case KXHTTPRequestErrorSendFailed: return "send failed";
        case KXHTTPRequestErrorAborted: return "aborted";
        case KXHTTPRequestErrorResponseTooLarge: return "response too large";
        case KXHTTPRequestErrorTimedOut: return "no answer in time";
        case KXHTTPRequestErrorConnectionLost: return "connection lost";
        // Codes outside the enum still get a text, so requestErrorWithCode accepts any int.
        default: return "unknown";
    }
}

}  // namespace

platform::Error KXHTTPErrors::requestErrorWithCode(int code) {
    return platform::Error{KXHTTPRequestErrorDomain, code, describe(code)};
}

// Joins the entries in key order, as the map is sorted: {b: 2, a: 1} becomes "a = 1; b = 2". An
// empty map gives an empty message.
platform::Error KXHTTPErrors::parsingErrorWithUserInfo(const std::map<std::string, std::string>& userInfo) {
    std::string message;
    for (const auto& [key, value] : userInfo) message += (message.empty() ? "" : "; ") + key + " = " + value;
    return platform::Error{KXHTTPResponceParsingErrorDomain, 0, message};
}

int KXHTTPErrors::codeForFailure(platform::net::TransferFailure failure) {
    using platform::net::TransferFailure;
    switch (failure) {
        // Both cases share code 2, so a caller cannot tell a denied access from a failed handshake
        // by the code.
        case TransferFailure::AccessDenied:
        case TransferFailure::TLSHandshake: return KXHTTPRequestErrorRefused;
        case TransferFailure::Setup: return KXHTTPRequestErrorSetupFailed;
        case TransferFailure::BodyReadFailed: return KXHTTPRequestErrorBodyReadFailed;
        case TransferFailure::SendFailed: return KXHTTPRequestErrorSendFailed;
        case TransferFailure::Aborted: return KXHTTPRequestErrorAborted;
        case TransferFailure::BodyTooLarge: return KXHTTPRequestErrorResponseTooLarge;
        case TransferFailure::TimedOut: return KXHTTPRequestErrorTimedOut;
        case TransferFailure::ConnectionLost: return KXHTTPRequestErrorConnectionLost;
        // Failures not listed above, including ones added to the enum later, are reported as the
        // general code 1.
        default: return KXHTTPRequestErrorTransferFailed;
    }
}
