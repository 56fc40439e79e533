#pragma once
// WebDAV errors carried into the desktop layer as platform errors.
//
// Guarantees: pure functions over values; nothing throws except
// std::bad_alloc; callable from any thread.

#include <optional>

#include "common/ClientCommon/WebDAV/Types.h"
#include "platform/base/Error.h"

// The domain of every WebDAV platform error; the code is the WebDAV error's.
extern const char* const kKXWebDavErrorDomain;

namespace KXWebDavError {

// An error of kKXWebDavErrorDomain with ERROR's code; its message names the
// code and, when given, the underlying error.
platform::Error errorWithWebDavError(const WebDav::Error& error);
platform::Error errorWithWebDavError(const WebDav::Error& error, const std::optional<platform::Error>& underlying);

bool isWebDavError(const platform::Error& error);
// Present only for an error of kKXWebDavErrorDomain whose code is a WebDAV code.
std::optional<WebDav::Error> webDavError(const platform::Error& error);

}  // namespace KXWebDavError
