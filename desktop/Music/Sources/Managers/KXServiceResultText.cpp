/*
 * Turns a service result into fixed text for log lines, deciding by type first and looking at the
 * error code only for a failure.
 */
#include "desktop/Music/Sources/Managers/KXServiceResultText.h"

const char* KXServiceResultText(const Music::ServiceResult* result) {
    // Callers print the text with %s, so null gives an empty string.
    if (!result) return "";
    switch (result->getType()) {
        case Music::ServiceResult::SUCCESS: return "SUCCESS";
        case Music::ServiceResult::CANCELLED: return "CANCELLED";
        case Music::ServiceResult::FAILURE: break;
    }
    switch (result->getError()) {
        case Music::ServiceResult::COMMON_ERROR: return "COMMON ERROR";
        case Music::ServiceResult::COMMUNICATION_ERROR: return "COMMUNICATION ERROR";
        case Music::ServiceResult::OUT_OF_SPACE_ERROR: return "OUT OF SPACE ERROR";
        default: return "UNKOWN ERROR";
    }
}
