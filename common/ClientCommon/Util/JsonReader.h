#pragma once
// The one reader of JSON text that comes from outside the process or from a
// file another program may have changed: web pages' requests, the web API's
// answers and stored records, the server status answer, playlist files, the
// ReplayGain cache. Each caller names the size its text may have.
//
// Guarantees:
// - Nothing throws: the JSON library's exceptions (it throws past its nesting
//   limit) and std::bad_alloc come back as errors.
// - A text longer than MAX_BYTES is refused unread (kJsonTooLong).
// - Nesting deeper than kMaxJsonDepth arrays and objects is refused
//   (kJsonUnreadable), as is anything that is not JSON; comments are skipped.
//   No text we read or store nests beyond a handful of levels.
// - Any thread; calls share nothing but a reader per thread.

#include <json/value.h>

#include <cstddef>
#include <string_view>

#include "platform/base/Expected.h"

namespace KX {

inline constexpr unsigned kMaxJsonDepth = 64;

inline constexpr const char* kJsonErrorDomain = "KX.Json";
enum JsonErrorCode : int { kJsonTooLong = 1, kJsonUnreadable = 2 };

// TEXT's value, or an error whose message says why it was not read.
platform::Expected<Json::Value> readJson(std::string_view text, std::size_t maxBytes);

}  // namespace KX
