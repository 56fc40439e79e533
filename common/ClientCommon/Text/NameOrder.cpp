/*
 * Orders names the way the user's locale sorts them, using an ICU collator kept per thread. The
 * locale comes from the environment, and plain byte order takes over when no collator can be made
 * or a comparison fails. comesBefore() builds on compare() and breaks its ties by bytes.
 */
#include "common/ClientCommon/Text/NameOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/ClientCommon/Util/UTF8.h"

namespace KX::NameOrder {
namespace {

// The POSIX locale that decides collation, as the C library reads it.
std::string collationLocaleName() {
    // The first variable that is set and not empty wins, so an empty LC_ALL passes the choice on
    // to LC_COLLATE.
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

std::unique_ptr<icu::Collator> makeCollator() {
    std::string name = collationLocaleName();
    // "C", "POSIX" and names such as "C.UTF-8" carry no language, so they get ICU's root
    // collation.
    if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) name.clear();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = name.empty() ? icu::Locale::getRoot() : icu::Locale::createCanonical(name.c_str());
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) return nullptr;
    collator->setStrength(icu::Collator::SECONDARY);                  // base letters and accents; no case
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);  // "2 good" before "10 best"
    if (U_FAILURE(status)) return nullptr;
    return collator;
}

const icu::Collator* threadCollator() {
    // A null from a failed creation is kept too, and later changes to the environment go unnoticed
    // on this thread.
    thread_local const std::unique_ptr<icu::Collator> collator = makeCollator();
    return collator.get();
}

int byBytes(std::string_view a, std::string_view b) { return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1); }

}  // namespace

int compare(std::string_view a, std::string_view b) {
    const icu::Collator* collator = threadCollator();
    if (!collator || !isValidUTF8(a) || !isValidUTF8(b)) {
        // Valid text first, then the rest by bytes: still one consistent order.
        const bool validA = isValidUTF8(a), validB = isValidUTF8(b);
        if (collator && validA != validB) return validA ? -1 : 1;
        return byBytes(a, b);
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return byBytes(a, b);
    return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
}

bool comesBefore(std::string_view a, std::string_view b) {
    // Names differing only in case compare as 0, so "A" and "a" fall through to the bytes, where
    // "A" (0x41) comes first.
    if (const int order = compare(a, b)) return order < 0;
    return a < b;
}

}  // namespace KX::NameOrder
