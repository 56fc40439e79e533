/*
 * Turns a failed result into a short phrase by narrowing in steps: the result type first, then the
 * error, then, for communication errors alone, the cause. A server error adds detail, its HTTP
 * status and the kind of request. A cause that is not recognised ends in the general sentence.
 */
#include "common/ClientCommon/Music/Engine/ServiceResultText.h"

namespace Music {

namespace {

const char* requestText(WebDav::Error::Request request) {
    switch (request) {
        case WebDav::Error::Request::LISTING: return "a listing";
        case WebDav::Error::Request::READ: return "a read";
        case WebDav::Error::Request::CHECK: return "a check";
        case WebDav::Error::Request::WRITE: return "a write";
        case WebDav::Error::Request::NEW_FOLDER: return "a new folder";
        case WebDav::Error::Request::DELETION: return "a deletion";
        // UNKNOWN leaves the switch instead of returning, so it shares the fallback below with a
        // value outside the list.
        case WebDav::Error::Request::UNKNOWN: break;
    }
    return "a request";
}

}  // namespace

std::string failureCauseText(const ServiceResult& result) {
    if (result.getType() != ServiceResult::FAILURE) return "";
    if (result.getError() == ServiceResult::OUT_OF_SPACE_ERROR) return "the watch is full";
    // Other errors give the empty string without the cause being looked at.
    if (result.getError() != ServiceResult::COMMUNICATION_ERROR) return "";
    switch (result.getCause()) {
        case WebDav::Error::Cause::KEY_REFUSED: return "the watch refused the key";
        case WebDav::Error::Cause::SERVER_ERROR:
            return "the watch answered " + std::to_string(result.getHttpStatus()) + " to " +
                   requestText(result.getRequest());
        case WebDav::Error::Cause::UNREACHABLE: return "the watch cannot be reached (no connection)";
        case WebDav::Error::Cause::CONNECTION_LOST: return "the connection to the watch was lost";
        case WebDav::Error::Cause::NO_ANSWER: return "the watch stopped answering";
        case WebDav::Error::Cause::UNKNOWN: break;
    }
    return "the watch or the web service cannot be reached";
}

}  // namespace Music
