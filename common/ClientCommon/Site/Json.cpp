/*
 * Writes JSON values as one line of compact text, falling back to the text of a null value on an
 * exception, and reads unsigned 64-bit members, telling an absent number from an unusable one.
 */
#include "common/ClientCommon/Site/Json.h"

#include <json/writer.h>

#include <cmath>
#include <exception>
#include <memory>
#include <sstream>

namespace Site {

std::string writeCompactJson(const Json::Value& value) {
    try {
        // One writer per thread, built on the first call, because a StreamWriter keeps state while
        // it writes and must not be shared between threads without a lock.
        thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
            Json::StreamWriterBuilder builder;
            builder["indentation"] = "";
            return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
        }();
        std::ostringstream out;
        writer->write(value, &out);
        return out.str() + "\n";
    } catch (const std::exception&) {
        return "null\n";
    }
}

std::optional<uint64_t> readUInt64(const Json::Value& object, const std::string& key) {
    if (!object.isObject()) return 0;
    const Json::Value* member = object.find(key.data(), key.data() + key.size());
    if (member == nullptr || member->isNull()) return 0;
    if (member->isBool()) return member->asBool() ? 1 : 0;
    if (member->isUInt64()) return member->asUInt64();
    if (member->isDouble()) {
        const double d = member->asDouble();
        // Integral reals in range; 2^64 itself is out of range.
        if (std::isfinite(d) && d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d)
            return static_cast<uint64_t>(d);
    }
    // Reached by -1, 1.5, texts, arrays and objects; none stays distinct from the 0 of a missing
    // member.
    return std::nullopt;
}

}  // namespace Site
