#pragma once
// Makes the diagnostic file that goes with crash reports, through the log
// collector, for the crash-dump store.
//
// Guarantees: main thread only (start, cancel and the callbacks). One file at
// a time: a start while one is being made answers true and starts nothing. A
// finished or failed collector is let go on the next main-loop turn, never
// inside its own report. Nothing throws.

#include <functional>
#include <memory>
#include <string>

#include "common/CrashDumpReporting/CrashInterfaces.h"

class KXLogCollector;

class CrashDiagnosticLogsGenerator : public ICrashDiagnosticLogsGenerator {
public:
    CrashDiagnosticLogsGenerator() = default;
    virtual ~CrashDiagnosticLogsGenerator();

    bool startGenerating(const std::string& path) override;
    void cancelGenerating() override;
    void setCompletionCallback(std::function<void(const std::string&)> callback) override;
    void setErrorCallback(std::function<void()> callback) override;
    bool isGenerating() const { return static_cast<bool>(collector_); }

private:
    void releaseCollector();
    void completed(const std::string& path);
    void failed();

    std::function<void(const std::string&)> completionCallback_;
    std::function<void()> errorCallback_;
    std::shared_ptr<KXLogCollector> collector_;
};
