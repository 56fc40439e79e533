/*
 * Parses JSON text of bounded size into a value, turning refusals, parse errors and exceptions
 * into errors of one domain. readJson() checks the size, then parses with the calling thread's own
 * reader.
 */
#include "common/ClientCommon/Util/JsonReader.h"

#include <json/reader.h>

#include <exception>
#include <memory>
#include <string>

namespace KX {

namespace {

platform::Error jsonError(int code, std::string message) {
    return platform::Error{kJsonErrorDomain, code, std::move(message)};
}

// One reader per thread: making one costs more than reading a short text.
Json::CharReader& threadReader() {
    // Built on a thread's first call and reused after; a reader keeps state while it parses, so
    // threads can't share one.
    thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["stackLimit"] = kMaxJsonDepth;
        builder["collectComments"] = false;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    return *reader;
}

}  // namespace

platform::Expected<Json::Value> readJson(std::string_view text, std::size_t maxBytes) {
    if (text.size() > maxBytes)
        return jsonError(kJsonTooLong, "a JSON text of " + std::to_string(text.size()) + " bytes, more than the " +
                                           std::to_string(maxBytes) + " allowed");
    // The try spans threadReader() too: a reader that can't be built gives an error, and the next
    // call tries again.
    try {
        Json::Value value;
        std::string errors;
        if (threadReader().parse(text.data(), text.data() + text.size(), &value, &errors)) return value;
        return jsonError(kJsonUnreadable, errors.empty() ? "not JSON" : errors);
    } catch (const std::exception& e) {
        return jsonError(kJsonUnreadable, e.what());
    }
}

}  // namespace KX
