/*
 * Both directions are thin wrappers: KX::isValidUTF8 decides what is admitted, and absent text
 * stays absent in toNSString but becomes empty text on the way back.
 */
#include "desktop/KorvexMacToolkit/KXStringConversions.h"

#include "common/ClientCommon/Util/UTF8.h"

bool isValidUTF8(std::string_view bytes) { return KX::isValidUTF8(bytes); }

std::optional<std::string> toNSString(std::string_view bytes) {
    // Without a zero byte find gives npos and substr keeps everything.
    bytes = bytes.substr(0, bytes.find('\0'));
    if (!isValidUTF8(bytes)) return std::nullopt;
    return std::string(bytes);
}

std::optional<std::string> toNSString(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    return toNSString(std::string_view(*bytes));
}

std::string toStdString(const std::optional<std::string>& text) { return text.value_or(std::string()); }

std::string kx_nonNullString(const std::optional<std::string>& text) { return text.value_or(std::string()); }
