#pragma once
// The crash description written into crash reports.

#include <cstdint>
#include <string>

class ExceptionHelper {
public:
    // "ExceptionType=0x%X, ExceptionCode=0x%X, ExceptionSubcode=0x%X,
    // ExceptionAddress=0x%X\r\nat ExceptionType=0x%X, ExceptionCode=0x%X.
    // ExceptionAddress=0x%X(Unknown:0)" filled with type, code, subcode,
    // address, type, code, address in upper-case hex (the int fields as their
    // 32-bit unsigned pattern).
    static std::string GetExceptionDescription(int exceptionType, int exceptionCode, int exceptionSubcode,
                                               uint64_t exceptionAddress);
};
