/*
 * Keeps one replaceable sink per channel behind a mutex and passes records to them. A record
 * copies its channel's sink pointer under the lock, then checks the level, formats if need be and
 * writes with the lock released. A slow sink therefore does not hold up setSink(), and a sink that
 * logs again does not deadlock on this mutex.
 */
#include "common/Logging/Log.h"

#include <cstdio>
#include <mutex>

#include "common/Logging/SystemLogSink.h"

namespace KX::Log {
namespace {

struct Sinks {
    std::mutex mutex;
    std::shared_ptr<Sink> service;
    std::shared_ptr<Sink> system = std::make_shared<SystemLogSink>();

    std::shared_ptr<Sink>& of(Channel channel) { return channel == Channel::Service ? service : system; }
};

Sinks& sinks() {
    // Never destroyed: records may still come while the process exits.
    static Sinks* const all = new Sinks();
    return *all;
}

std::shared_ptr<Sink> sinkOf(Channel channel) {
    Sinks& all = sinks();
    std::lock_guard<std::mutex> lock(all.mutex);
    return all.of(channel);
}

// A va_list can be walked only once, so both vsnprintf passes work on a copy. A result of 511
// characters still fits the stack buffer with its terminator; one of 512 takes the second pass. A
// format error gives empty text.
std::string formatted(const char* format, va_list arguments) {
    char small[512];
    va_list copy;
    va_copy(copy, arguments);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) return {};
    if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, static_cast<std::size_t>(needed));
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    va_copy(copy, arguments);
    std::vsnprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    text.resize(static_cast<std::size_t>(needed));
    return text;
}

}  // namespace

void write(Channel channel, int level, const std::string& text) {
    const std::shared_ptr<Sink> sink = sinkOf(channel);
    if (sink && sink->wants(level)) sink->write(level, text);
}

void writeFormat(Channel channel, int level, const char* format, va_list arguments) {
    const std::shared_ptr<Sink> sink = sinkOf(channel);
    if (sink && sink->wants(level)) sink->write(level, formatted(format, arguments));
}

void writeFormatted(Channel channel, int level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    writeFormat(channel, level, format, arguments);
    va_end(arguments);
}

bool wants(Channel channel, int level) {
    const std::shared_ptr<Sink> sink = sinkOf(channel);
    return sink && sink->wants(level);
}

std::shared_ptr<Sink> setSink(Channel channel, std::shared_ptr<Sink> sink) {
    Sinks& all = sinks();
    std::lock_guard<std::mutex> lock(all.mutex);
    // After the swap SINK holds the replaced sink, which leaves through the return value, so its
    // destructor does not run under the mutex.
    all.of(channel).swap(sink);
    return sink;
}

}  // namespace KX::Log
