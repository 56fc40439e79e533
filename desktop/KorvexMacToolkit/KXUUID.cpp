/*
 * Takes a UUID from KX::Uuid and raises only a to z, leaving digits and dashes alone.
 */
#include "desktop/KorvexMacToolkit/KXUUID.h"

#include "common/ClientCommon/Util/Uuid.h"

#include <algorithm>

std::string KXUUID::generatedUUID() {
    std::string text = KX::Uuid::generate();
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}
