/*
 * Implements the variadic logging methods on top of the one virtual logWithLevelFormatArguments(),
 * so a logger class only has to supply that.
 */
#include "desktop/KorvexMacToolkit/KXLogger.h"

#include "common/Logging/KXLog.h"

KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogger::alert, LogLevelAlert, logWithLevelFormatArguments)
KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogger::critical, LogLevelCritical, logWithLevelFormatArguments)
KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogger::error, LogLevelError, logWithLevelFormatArguments)
KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogger::warning, LogLevelWarning, logWithLevelFormatArguments)
KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogger::info, LogLevelInfo, logWithLevelFormatArguments)
KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogger::extended, LogLevelExtended, logWithLevelFormatArguments)

void KXLogger::logWithLevelFormat(int level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logWithLevelFormatArguments(level, format, arguments);
    // The va_list may be used up by the call above, so it can only be ended here, not read again.
    va_end(arguments);
}
