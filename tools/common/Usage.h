#pragma once
// How our command-line tools answer their command line; one rule for all:
// - "--help" (or "-h") prints the usage on standard output: status 0.
// - A wrong command line says what is wrong on standard error, followed by
//   the usage or by a pointer to --help: status 2 (kExitUsage).
// - A failure says why on standard error: status 1 (kExitFailure) unless the
//   tool documents another.
// Nothing throws beyond std::bad_alloc.

#include <string>

namespace tools {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// "--help" or "-h".
bool isHelpOption(const std::string& arg);

// USAGE on standard output; answers 0.
int printUsage(const std::string& usage);

// "PROGRAM: WHAT" on standard error, then USAGE, or "Try 'PROGRAM --help'."
// when USAGE is empty; answers kExitUsage.
int usageError(const std::string& program, const std::string& what, const std::string& usage = {});

}  // namespace tools
