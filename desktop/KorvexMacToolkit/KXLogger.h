#pragma once
// The logging interface that code handed a logger logs through. The
// process-wide service logger implements it (KXLoggerThrDaemon) by handing
// each record to the logging front end (common/Logging/Log.h); the levels are
// the front end's (common/Logging/LogLevels.h).
//
// Formats are printf formats; every method may be called from any thread.

#include <cstdarg>

class KXLogger {
public:
    virtual ~KXLogger() = default;

    virtual void logWithLevelFormatArguments(int level, const char* format, va_list arguments)
        __attribute__((format(printf, 3, 0))) = 0;

    void logWithLevelFormat(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void alert(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void critical(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void extended(const char* format, ...) __attribute__((format(printf, 2, 3)));
};
