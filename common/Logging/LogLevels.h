#pragma once
// The levels records carry. A record of the service channel carries one of
// the client's levels (lower is more severe; other values pass through to the
// sink, which decides); a record of the system channel carries a
// KX::Log::SystemPriority.

enum LogLevels : int {
    LogLevelAlert = 0,
    LogLevelCritical = 1,
    LogLevelError = 2,
    LogLevelWarning = 3,
    LogLevelInfo = 4,
    LogLevelExtended = 5,
};

namespace KX::Log {

enum class SystemPriority : int { Error, Warning, Notice, Info, Debug };

}  // namespace KX::Log
