/*
 * Turns WebDAV errors into platform errors under one domain string and reads them back, so a code
 * from 1 to 8 survives the round trip.
 */
#include "desktop/Music/Sources/WebDAV/KXWebDavError.h"

#include <string>

const char* const kKXWebDavErrorDomain = "kKXWebDavErrorDomain";

namespace KXWebDavError {

platform::Error errorWithWebDavError(const WebDav::Error& error) { return errorWithWebDavError(error, std::nullopt); }

platform::Error errorWithWebDavError(const WebDav::Error& error, const std::optional<platform::Error>& underlying) {
    platform::Error result{kKXWebDavErrorDomain, error.value(),
                           std::string("WebDAV error ") + error.name() + " (" + std::to_string(error.value()) + ")"};
    // The underlying error goes into the text only; domain and code stay those of the WebDAV
    // error. Domain D, code 5 and no message add "; underlying: D 5", without a trailing space.
    if (underlying)
        result.message += "; underlying: " + underlying->domain + " " + std::to_string(underlying->code) +
                          (underlying->message.empty() ? "" : " " + underlying->message);
    return result;
}

bool isWebDavError(const platform::Error& error) { return error.domain == kKXWebDavErrorDomain; }

std::optional<WebDav::Error> webDavError(const platform::Error& error) {
    if (!isWebDavError(error)) return std::nullopt;
    const WebDav::Error candidate(static_cast<WebDav::Error::CODE>(error.code));
    // Under this domain, a code of 0 or 9 still gives no value.
    if (error.code < 1 || error.code > 8) return std::nullopt;
    return candidate;
}

}  // namespace KXWebDavError
