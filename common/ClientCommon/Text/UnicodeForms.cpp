/*
 * Converts UTF-8 text to a canonical Unicode form by way of ICU's own strings; both public
 * functions go through normalised() and differ only in the ICU instance getter they pass.
 */
#include "common/ClientCommon/Text/UnicodeForms.h"

#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include "common/ClientCommon/Util/UTF8.h"

namespace KX::UnicodeForms {
namespace {

std::optional<std::string> normalised(std::string_view text, const icu::Normalizer2* (*instance)(UErrorCode&)) {
    // Checked first because fromUTF8() would put U+FFFD in place of malformed bytes, and the
    // result would pass for a real name.
    if (!isValidUTF8(text)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = instance(status);
    // ICU reports failure through status, not by throwing.
    if (U_FAILURE(status) || !normalizer) return std::nullopt;
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString form = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string bytes;
    form.toUTF8String(bytes);
    return bytes;
}

}  // namespace

std::optional<std::string> composed(std::string_view text) {
    return normalised(text, &icu::Normalizer2::getNFCInstance);
}

std::optional<std::string> decomposed(std::string_view text) {
    return normalised(text, &icu::Normalizer2::getNFDInstance);
}

}  // namespace KX::UnicodeForms
