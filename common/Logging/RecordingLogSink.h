#pragma once
// A sink that keeps what it is given, for tests: install it with
// KX::Log::ScopedSink and read what reached it (scrubbed, as every sink
// receives it). Safe from any thread.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/Logging/LogSink.h"

namespace KX::Log {

class RecordingLogSink final : public Sink {
public:
    struct Record {
        int level;
        std::string text;
    };

    std::vector<Record> records() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }

protected:
    void record(int level, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back({level, text});
    }

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

}  // namespace KX::Log
