/*
 * Formats the numbers of a crash into one two-line text, with type, code and address given in both
 * lines.
 */
#include "desktop/KorvexMacToolkit/ExceptionHelper.h"

#include <cinttypes>
#include <cstdio>

std::string ExceptionHelper::GetExceptionDescription(int exceptionType, int exceptionCode, int exceptionSubcode,
                                                     uint64_t exceptionAddress) {
    // Unsigned, as %X expects: a code of -1 prints as 0xFFFFFFFF.
    auto type = static_cast<unsigned>(exceptionType);
    auto code = static_cast<unsigned>(exceptionCode);
    auto subcode = static_cast<unsigned>(exceptionSubcode);
    char buffer[320];
    int n = std::snprintf(buffer, sizeof(buffer),
                          "ExceptionType=0x%X, ExceptionCode=0x%X, ExceptionSubcode=0x%X, ExceptionAddress=0x%" PRIX64
                          "\r\nat ExceptionType=0x%X, ExceptionCode=0x%X. ExceptionAddress=0x%" PRIX64 "(Unknown:0)",
                          type, code, subcode, exceptionAddress, type, code, exceptionAddress);
    // snprintf answers the length it wanted, not what it stored, so a cut text is taken as 319
    // characters.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n) < sizeof(buffer) ? n : sizeof(buffer) - 1)
                 : std::string();
}
