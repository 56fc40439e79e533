#pragma once
// The one logging front end of every program. All logging goes through it:
// the KXLog functions (KXLog.h), platform::systemLog, the page bridge's Log
// call, and the portable core. Each record names a channel and goes to the
// sink installed for that channel, which scrubs its text first (LogSink.h).
//
// Channels:
// - Service: the sync service's log, with the client's levels. The service
//   logger installs its sink when a program links it (the service link's
//   KXLog.h); with no sink installed the records are dropped, as they are
//   when the service does not run.
// - System: the system log (syslog), for the few places that cannot log
//   through the service (the messenger, service control, the service logger's
//   own failures, start-up failures). Its sink is the SystemLogSink from the
//   start.
//
// Guarantees:
// - Callable from any thread, at any time: during static initialisation and
//   while the process exits (the front end is never destroyed).
// - A record is formatted (printf formats) on the calling thread, and only
//   when the channel's sink wants its level.
// - setSink() takes effect for every record that starts after it returns; a
//   record that started before may still reach the sink it replaced, which
//   the front end keeps alive until that record is done.
// - Never throws but std::bad_alloc.

#include <cstdarg>
#include <memory>
#include <string>

#include "common/Logging/LogLevels.h"
#include "common/Logging/LogSink.h"

namespace KX::Log {

enum class Channel { Service, System };

// TEXT is logged verbatim: percent signs in it are not interpreted.
void write(Channel channel, int level, const std::string& text);
void writeFormat(Channel channel, int level, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
void writeFormatted(Channel channel, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Whether a record of LEVEL on CHANNEL would be kept (false with no sink):
// for callers that would do costly work to make one.
bool wants(Channel channel, int level);

// Installs SINK (null: none) for CHANNEL and answers the one it replaces.
std::shared_ptr<Sink> setSink(Channel channel, std::shared_ptr<Sink> sink);

// Installs a sink for the life of the object, then puts the previous one back.
class ScopedSink {
public:
    ScopedSink(Channel channel, std::shared_ptr<Sink> sink)
        : channel_(channel), previous_(setSink(channel, std::move(sink))) {}
    ~ScopedSink() { setSink(channel_, std::move(previous_)); }
    ScopedSink(const ScopedSink&) = delete;
    ScopedSink& operator=(const ScopedSink&) = delete;

private:
    Channel channel_;
    std::shared_ptr<Sink> previous_;
};

}  // namespace KX::Log
