#pragma once
// Assertions for programming errors. They stay active in shipped programs:
// a failed one prints
//   ***** Internal Program Error - assertion (COND) failed in FUNCTION: FILE:LINE: MESSAGE
// to the standard error and ends the process with abort().

namespace KX {

[[noreturn]] void assertionFailed(const char* condition, const char* function, const char* file, int line,
                                  const char* message) noexcept;

}  // namespace KX

#define KX_ASSERT(cond, message) \
    ((cond) ? static_cast<void>(0) : ::KX::assertionFailed(#cond, __func__, __FILE__, __LINE__, (message)))
