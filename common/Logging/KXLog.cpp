/*
 * Feeds the service channel of the logging front end: the level functions defined below pack their
 * variadic arguments into a va_list for KXLog(), while KXLogWithLevel() hands over finished text
 * that skips printf formatting.
 */
#include "common/Logging/KXLog.h"

#include "common/Logging/Log.h"

void KXLog(int level, const char* format, va_list arguments) {
    KX::Log::writeFormat(KX::Log::Channel::Service, level, format, arguments);
}

void KXLogWithLevel(int level, const std::string& text) { KX::Log::write(KX::Log::Channel::Service, level, text); }

KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogAlert, LogLevelAlert, KXLog)
KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogCritical, LogLevelCritical, KXLog)
KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogError, LogLevelError, KXLog)
KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogWarning, LogLevelWarning, KXLog)
KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogInfo, LogLevelInfo, KXLog)
KX_DEFINE_LEVEL_LOG_FUNCTION(KXLogExtended, LogLevelExtended, KXLog)
