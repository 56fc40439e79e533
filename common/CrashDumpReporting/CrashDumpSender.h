#pragma once
// Uploading crash dumps: the sender interface, the portable base that keeps
// the reporter's details and builds the multipart request, and the batch
// sender that uploads the store's approved dumps one at a time.
//
// Guarantees:
// - BaseCrashDumpSender: the reporter's details and the callbacks may be set
//   from any thread; each callback is called under its own mutex, so setting
//   it waits for a running call. FillHttpDataAndHeaders is a pure function of
//   its arguments and the details.
// - BunchCrashDumpSender: Start, Stop and the diagnostic gate are called on
//   one thread (the main thread); the upload runs on the batch sender's own
//   worker. A run waits for a diagnostic file being made, then posts the
//   oldest approved dump, marks it sent, pauses 5 seconds and goes on; it
//   ends when none is left, at the first failed post, or when marking a dump
//   sent fails (so a dump is never posted twice in one run). A dump whose
//   archive cannot be made is never posted (it stays approved and the run
//   goes on with the next). Stop waits for a running post to end and for the
//   worker to leave the run. Nothing throws.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/ClientCommon/Util/RunLoop.h"
#include "common/CrashDumpReporting/CrashDump.h"

class CrashFileManager;
class ICrashDiagnosticLogsGenerator;

namespace CrashDumpReporting {

using Bytes = std::vector<uint8_t>;

class ICrashDumpSender {
public:
    virtual void setSendCompletionCallback(std::function<void()> callback) = 0;
    virtual void setSendFailedCallback(std::function<void(const std::optional<unsigned>& status)> callback) = 0;
    // Posts one dump; returns when the post has ended and one callback was called.
    virtual void SendCrashDump(const Bytes& dump, const Bytes& logs, const Bytes& diagnostic,
                               const boost::posix_time::ptime& crashTime, const std::string& tag,
                               const std::string& description) = 0;
    virtual void CancelSendingCrashDump() = 0;
    virtual ~ICrashDumpSender() = default;
    virtual std::string GetHttpMethod() = 0;
    virtual std::string GetUserAgent() = 0;
    virtual std::string GetUserId() = 0;
    virtual std::string GetContactInfo() = 0;
    virtual std::string GetDescriptionInfo() = 0;
};

class BaseCrashDumpSender : public ICrashDumpSender {
public:
    static constexpr const char* kBoundary = "------------------------7aced92cd8e2aa5e";

    void setSendCompletionCallback(std::function<void()> callback) override;
    void setSendFailedCallback(std::function<void(const std::optional<unsigned>& status)> callback) override;
    std::string GetHttpMethod() override { return "POST"; }
    std::string GetUserAgent() override { return "Korvex Agent 1.0 Windows"; }
    std::string GetUserId() override;
    std::string GetContactInfo() override;
    std::string GetDescriptionInfo() override;
    void setUserId(const std::string& id);
    void setContactInfo(const std::string& contact);
    void setDescriptionInfo(const std::string& description);

    // TEXT without any occurrence of kBoundary (removed until none is left).
    static std::string withoutBoundary(std::string text);

    // Appends the multipart body to BODY and sets "Content-Type" and "Content-Length".
    // Every text goes in without the boundary (withoutBoundary), so no text
    // can end a part early or add one.
    void FillHttpDataAndHeaders(std::string& body, std::map<std::string, std::string>& headers,
                                const std::string& package, const std::string& version, const std::string& os,
                                const std::string& date, const std::string& model, const std::string& userId,
                                const Bytes& dump, const Bytes& logs, const Bytes& diagnostic,
                                const std::string& description);

protected:
    void fireSendCompletionCallback();
    void fireSendFailedCallback(const std::optional<unsigned>& status);

private:
    std::mutex sendCompletionMutex_, sendFailedMutex_, detailsMutex_;
    std::function<void()> sendCompletionCallback_;
    std::function<void(const std::optional<unsigned>&)> sendFailedCallback_;
    std::string userId_, contactInfo_, descriptionInfo_;
};

class BunchCrashDumpSender {
public:
    BunchCrashDumpSender(std::shared_ptr<ICrashDumpSender> sender, std::shared_ptr<CrashFileManager> store);
    ~BunchCrashDumpSender();
    BunchCrashDumpSender(const BunchCrashDumpSender&) = delete;
    BunchCrashDumpSender& operator=(const BunchCrashDumpSender&) = delete;

    void StartSendingApprovedCrashDumps();
    void StopSendingApprovedCrashDumps();
    bool IsSendingMinidumps();
    unsigned GetCountOfPendingCrashDumps();
    bool MarkAllPendingCrashDumpsAsApproved();
    void RemoveAllPendingCrashDumps();
    unsigned HandleLostMinidumps();
    void SetCrashDiagnosticLogsGenerator(ICrashDiagnosticLogsGenerator* generator);
    void MaintenanceDiagnosticLogs();

    // How many sending runs were started, and the pause after each sent dump (for tests).
    int sendingRuns() const { return runs_; }
    void setPauseAfterSend(std::chrono::milliseconds pause) { pause_ = pause; }
    // Blocks until the current run (if any) has ended. A run waits for the
    // diagnostic logs being made, whose end may be told on the main loop:
    // the main thread asks runUnderWay() while its loop runs instead.
    void waitUntilRunEnded();
    bool runUnderWay();
    const std::shared_ptr<ICrashDumpSender>& sender() const { return sender_; }
    const std::shared_ptr<CrashFileManager>& store() const { return fileManager_; }

private:
    void SendComplete();
    void SendFailed(const std::optional<unsigned>& status);
    void SendingProc();
    enum class Outcome { Sent, Skipped, Failed, Stopped };
    Outcome sendOne(const CrashDump& dump);
    void DiagnosticLogsGeneratorStarted();
    void DiagnosticLogsGeneratorCompleted();

    std::shared_ptr<ICrashDumpSender> sender_;
    std::shared_ptr<CrashFileManager> fileManager_;
    std::mutex startStopMutex_;
    bool isSending_ = false;
    int runs_ = 0;
    std::chrono::milliseconds pause_{5000};
    std::unique_ptr<KX::RunLoop<std::function<void()>>> sendingThread_;
    // One mutex and condition for every wait of the run: the diagnostic gate,
    // the post's end, the pause and the run's end.
    std::mutex mutex_;
    std::condition_variable condition_;
    bool stopRequested_ = false, running_ = false;
    bool sendDone_ = false, sendSucceeded_ = false, diagnosticLogsRunning_ = false;
};

}  // namespace CrashDumpReporting
