#pragma once
// The log-level limit of a client program: the option "logLevel" directly
// under the root of the machine-wide configuration file, 0 (alert) to 5
// (extended). The logger drops every record whose level is above it; the
// preferences object reports the same value.
//
// Guarantees:
// - KXLogLevelFromConfigurationFile() reads the file at PATH now, on every
//   call. A missing or unreadable file, a missing option or a value outside
//   0...5 (negative ones included) gives kKXDefaultLogLevel (4, info); a text
//   converts as the configuration file's 32-bit reader converts it (leading
//   digits, none giving 0).
// - KXConfiguredLogLevel() is the limit of this process: its first call reads
//   platform::Paths::configFilePath(), and every later call answers that same
//   value, whatever the file says by then.
// - Both may be called from any thread, also while the logger or the
//   preferences object is being made: they log nothing, reach nothing of the
//   client shell and never throw.

#include <string>

inline constexpr int kKXDefaultLogLevel = 4;

int KXLogLevelFromConfigurationFile(const std::string& path);
int KXConfiguredLogLevel();
