/*
 * Maps an error's code to a fixed text; the strings are literals, so callers may keep the pointer
 * and must not free it, and the error's details play no part.
 */
#include "common/ClientCommon/WebDAV/Types.h"

namespace WebDav {

const char* Error::name() const {
    switch (code_) {
        case GENERAL_ERROR: return "GENERAL_ERROR";
        case COMMUNICATION_ERROR: return "COMMUNICATION_ERROR";
        case CONNECTION_ERROR: return "CONNECTION_ERROR";
        case HTTP_STATUS_ERROR: return "HTTP_STATUS_ERROR";
        case NOT_FOUND: return "NOT_FOUND";
        case OUT_OF_SPACE: return "OUT_OF_SPACE";
        case TRANSFER_ERROR: return "TRANSFER_ERROR";
        case CANCELLED: return "CANCELLED";
    }
    return "UNKNOWN";
}

}  // namespace WebDav
