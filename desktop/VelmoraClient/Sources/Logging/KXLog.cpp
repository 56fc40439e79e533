/*
 * Passes log calls on to the shared KXLoggerThrDaemon, with a va_list entry point, one for
 * finished text and one function per level.
 */
#include "desktop/VelmoraClient/Sources/Logging/KXLog.h"

#include "desktop/VelmoraClient/Sources/Logging/KXLoggerThrDaemon.h"

void KXLog(int level, const char* format, va_list arguments) {
    KXLoggerThrDaemon::sharedLogger()->logWithLevelFormatArguments(level, format, arguments);
}

void KXLogWithLevel(int level, const std::string& text) {
    // The text goes in as an argument, not as the format, so a '%' in it is printed as it stands.
    KXLoggerThrDaemon::sharedLogger()->logWithLevelFormat(level, "%s", text.c_str());
}

KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogAlert, LogLevelAlert, KXLog)
KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogCritical, LogLevelCritical, KXLog)
KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogError, LogLevelError, KXLog)
KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogWarning, LogLevelWarning, KXLog)
KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogInfo, LogLevelInfo, KXLog)
KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogExtended, LogLevelExtended, KXLog)
