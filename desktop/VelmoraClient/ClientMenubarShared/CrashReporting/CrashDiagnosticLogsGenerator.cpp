/*
 * Runs one log collection at a time and turns the collector's result into one of two callbacks.
 * startGenerating() makes the collector, which reports to completed() or failed(); both, like
 * cancelGenerating(), release it first and only then call out. collector_ doubles as the busy
 * flag, so it is empty by the time a callback runs.
 */
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/CrashDiagnosticLogsGenerator.h"

#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXLogCollector.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"

CrashDiagnosticLogsGenerator::~CrashDiagnosticLogsGenerator() {
    cancelGenerating();
    completionCallback_ = nullptr;
    errorCallback_ = nullptr;
}

bool CrashDiagnosticLogsGenerator::startGenerating(const std::string& path) {
    VELMORA_ASSERT_MAIN_THREAD("CrashDiagnosticLogsGenerator");
    if (collector_) return true;
    // The lambdas hold a bare this, which is why the destructor also goes through the release. The
    // collector's failure number is dropped, as the error callback takes no argument.
    collector_ = std::make_shared<KXLogCollector>([this](const std::string& file) { completed(file); },
                                                  [this](int) { failed(); });
    if (collector_->startCollectingToFileAtPath(path)) return true;
    collector_.reset();
    return false;
}

void CrashDiagnosticLogsGenerator::releaseCollector() {
    if (!collector_) return;
    collector_->cancel();
    // The collector may be reporting right now: it goes on the next turn of the loop.
    platform::deleteSoon(std::move(collector_));
    // isGenerating() and the busy test read this pointer; with it empty, a callback may start the
    // next file at once.
    collector_.reset();
}

void CrashDiagnosticLogsGenerator::completed(const std::string& path) {
    releaseCollector();
    if (completionCallback_) completionCallback_(path);
}

void CrashDiagnosticLogsGenerator::failed() {
    releaseCollector();
    if (errorCallback_) errorCallback_();
}

void CrashDiagnosticLogsGenerator::cancelGenerating() {
    VELMORA_ASSERT_MAIN_THREAD("CrashDiagnosticLogsGenerator");
    releaseCollector();
    if (errorCallback_) errorCallback_();
}

void CrashDiagnosticLogsGenerator::setCompletionCallback(std::function<void(const std::string&)> callback) {
    VELMORA_ASSERT_MAIN_THREAD("CrashDiagnosticLogsGenerator");
    completionCallback_ = std::move(callback);
}

void CrashDiagnosticLogsGenerator::setErrorCallback(std::function<void()> callback) {
    VELMORA_ASSERT_MAIN_THREAD("CrashDiagnosticLogsGenerator");
    errorCallback_ = std::move(callback);
}
