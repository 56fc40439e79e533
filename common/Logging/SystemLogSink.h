#pragma once
// The system log's sink: each record becomes one syslog line of the user
// facility with its priority (KX::Log::SystemPriority). The system channel
// of the front end starts with it.
//
// Setting VELMORA_SYSLOG_STDERR=1 copies every line to standard error too.
// Debug records are not wanted (so not even formatted) unless
// VELMORA_SYSLOG_DEBUG=1. Both are read once, by the first record.

#include "common/Logging/LogSink.h"

namespace KX::Log {

class SystemLogSink final : public Sink {
public:
    bool wants(int level) const override;

protected:
    void record(int level, const std::string& text) override;
};

}  // namespace KX::Log
