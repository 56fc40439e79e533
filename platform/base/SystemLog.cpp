/*
 * Forwards records to the logging front end's system channel, with the priority passed as its
 * integer value.
 */
#include "platform/base/SystemLog.h"

#include <cstdarg>

#include "common/Logging/Log.h"

namespace platform {

void systemLog(SystemLogPriority priority, const std::string& text) {
    KX::Log::write(KX::Log::Channel::System, static_cast<int>(priority), text);
}

void systemLogf(SystemLogPriority priority, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    KX::Log::writeFormat(KX::Log::Channel::System, static_cast<int>(priority), format, arguments);
    // The list must be ended in the function that started it.
    va_end(arguments);
}

}  // namespace platform
