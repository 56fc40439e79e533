/*
 * Assembles the multipart crash report and drives its upload. BaseCrashDumpSender keeps the
 * reporter's details and the two result callbacks; BunchCrashDumpSender takes approved dumps from
 * the store and posts them one by one on a worker. SendingProc picks a dump, sendOne gathers its
 * archives and hands them to the sender, and the sender's callbacks set flags under mutex_ that
 * sendOne waits for. startStopMutex_ serialises Start and Stop; the worker does not take it, so
 * Stop can hold it while the run winds down.
 */
#include "common/CrashDumpReporting/CrashDumpSender.h"

#include <set>
#include <string_view>

#include "common/CrashDumpReporting/CrashFileManager.h"

namespace CrashDumpReporting {

// ---- BaseCrashDumpSender ----

void BaseCrashDumpSender::setSendCompletionCallback(std::function<void()> callback) {
    std::lock_guard lock(sendCompletionMutex_);
    sendCompletionCallback_ = std::move(callback);
}

void BaseCrashDumpSender::setSendFailedCallback(std::function<void(const std::optional<unsigned>&)> callback) {
    std::lock_guard lock(sendFailedMutex_);
    sendFailedCallback_ = std::move(callback);
}

void BaseCrashDumpSender::fireSendCompletionCallback() {
    std::lock_guard lock(sendCompletionMutex_);
    // The callback runs with the mutex held, so it must not set or fire this same callback: one
    // thread cannot lock a std::mutex twice. In return, once the setter has returned, the old
    // callback is no longer running.
    if (sendCompletionCallback_) sendCompletionCallback_();
}

void BaseCrashDumpSender::fireSendFailedCallback(const std::optional<unsigned>& status) {
    std::lock_guard lock(sendFailedMutex_);
    if (sendFailedCallback_) sendFailedCallback_(status);
}

std::string BaseCrashDumpSender::GetUserId() {
    std::lock_guard lock(detailsMutex_);
    return userId_;
}
std::string BaseCrashDumpSender::GetContactInfo() {
    std::lock_guard lock(detailsMutex_);
    return contactInfo_;
}
std::string BaseCrashDumpSender::GetDescriptionInfo() {
    std::lock_guard lock(detailsMutex_);
    return descriptionInfo_;
}
void BaseCrashDumpSender::setUserId(const std::string& id) {
    std::lock_guard lock(detailsMutex_);
    userId_ = id;
}
void BaseCrashDumpSender::setContactInfo(const std::string& contact) {
    std::lock_guard lock(detailsMutex_);
    contactInfo_ = contact;
}
void BaseCrashDumpSender::setDescriptionInfo(const std::string& description) {
    std::lock_guard lock(detailsMutex_);
    descriptionInfo_ = description;
}

std::string BaseCrashDumpSender::withoutBoundary(std::string text) {
    const std::string_view boundary = kBoundary;
    // Each search starts again from the front, because an erase can join the text on both sides
    // into a new boundary. With a boundary of "ab", "aabb" first becomes "ab" and then empty; a
    // single pass would leave "ab" behind.
    for (size_t at; (at = text.find(boundary)) != std::string::npos;) text.erase(at, boundary.size());
    return text;
}

void BaseCrashDumpSender::FillHttpDataAndHeaders(std::string& body, std::map<std::string, std::string>& headers,
                                                 const std::string& package, const std::string& version,
                                                 const std::string& os, const std::string& date,
                                                 const std::string& model, const std::string& userIdText,
                                                 const Bytes& dump, const Bytes& logs, const Bytes& diagnostic,
                                                 const std::string& descriptionText) {
    const std::string b = kBoundary;
    const std::string userId = withoutBoundary(userIdText), description = withoutBoundary(descriptionText);
    const std::string type = "Content-Type: application/octet-stream\r\n\r\n";
    const auto part = [&](const std::string& head) { body += head + type; };
    const auto bytes = [&](const Bytes& data) { body.append(data.begin(), data.end()); };
    part("--" + b + "\r\nContent-Disposition: form-data; name=\"log\"; filename=\"crash.log\"\r\n");
    // One call cleans all five fields together. The description was cleaned separately and cannot
    // form a new boundary with them, since line breaks stand between and kBoundary contains none.
    body += withoutBoundary("Package: " + package + "\r\nVersion: " + version + "\r\nOS: " + os +
                            "\r\nManufacturer: Korvex\r\nModel: " + model + "\r\nDate: " + date + "\r\n\r\n") +
            description + "\r\n";
    body += "\r\n";
    if (!userId.empty()) {
        part("--" + b + "\r\nContent-Disposition: form-data; name=\"userID\";\r\n");
        body += userId + "\r\n";
    }
    if (const auto contact = withoutBoundary(GetContactInfo()); !contact.empty()) {
        part("--" + b + "\r\nContent-Disposition: form-data; name=\"contact\";\r\n");
        body += contact + "\r\n";
    }
    if (const auto comments = withoutBoundary(GetDescriptionInfo()); !comments.empty()) {
        part("--" + b + "\r\nContent-Disposition: form-data; name=\"description\"; filename=\"description.txt\"\r\n");
        body += comments + "\r\n";
    }
    part("--" + b + "\r\nContent-Disposition: form-data; name=\"attachment0\"; filename=\"crash.zip\"\r\n");
    bytes(dump);
    part("\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"attachment1\"; filename=\"logs.zip\"\r\n");
    bytes(logs);
    part("\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"attachment2\"; filename=\"diagnostic.zip\"\r\n");
    bytes(diagnostic);
    body += "\r\n--" + b + "--\r\n";
    headers["Content-Type"] = "multipart/form-data; boundary=" + b;
    // Taken last, once the closing delimiter is in. It counts the whole of body, including what
    // the caller had put there before, since this method only appends.
    headers["Content-Length"] = std::to_string(body.size());
}

// ---- BunchCrashDumpSender ----

namespace {
class JobRunner : public KX::RunLoopHandler<std::function<void()>> {
public:
    void process(const std::function<void()>& job) override {
        if (job) job();
    }
};
}  // namespace

BunchCrashDumpSender::BunchCrashDumpSender(std::shared_ptr<ICrashDumpSender> sender,
                                           std::shared_ptr<CrashFileManager> store)
    : sender_(std::move(sender)), fileManager_(std::move(store)) {
    sender_->setSendCompletionCallback([this] { SendComplete(); });
    sender_->setSendFailedCallback([this](const std::optional<unsigned>& status) { SendFailed(status); });
}

// The run is stopped first, while it can still use the callbacks and the store. The sender and the
// store are shared and may live longer, so their callbacks, which hold a bare this, must be
// cleared.
BunchCrashDumpSender::~BunchCrashDumpSender() {
    StopSendingApprovedCrashDumps();
    sender_->setSendCompletionCallback({});
    sender_->setSendFailedCallback({});
    fileManager_->setDiagnosticLogsGeneratorAndCallback(nullptr, {});
}

// Does nothing while isSending_ is set or no dump is approved. A run that ends by itself clears
// running_ but not isSending_, so another run needs Stop first.
void BunchCrashDumpSender::StartSendingApprovedCrashDumps() {
    std::lock_guard startStop(startStopMutex_);
    if (isSending_ || fileManager_->getCountOfDumpsWithState(CrashDump::Approved) == 0) return;
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
        // Set before the job is posted: a worker that finished at once would otherwise have its
        // false overwritten, and waitUntilRunEnded would never return.
        running_ = true;
    }
    sendingThread_ = std::make_unique<KX::RunLoop<std::function<void()>>>();
    if (!sendingThread_->start(std::make_shared<JobRunner>()) ||
        !sendingThread_->postAsync([this] { SendingProc(); })) {
        std::lock_guard lock(mutex_);
        running_ = false;
        return;
    }
    isSending_ = true;
    ++runs_;
}

// stopRequested_ is set under mutex_ so that a waiting worker cannot test it and then miss the
// wake-up. The cancel call is for a worker inside SendCrashDump, which does not look at the flag.
// The loop is destroyed only after the run has ended.
void BunchCrashDumpSender::StopSendingApprovedCrashDumps() {
    std::lock_guard startStop(startStopMutex_);
    if (!isSending_) return;
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    condition_.notify_all();
    sender_->CancelSendingCrashDump();
    waitUntilRunEnded();
    sendingThread_.reset();
    isSending_ = false;
}

void BunchCrashDumpSender::waitUntilRunEnded() {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return !running_; });
}

bool BunchCrashDumpSender::runUnderWay() {
    std::lock_guard lock(mutex_);
    return running_;
}

bool BunchCrashDumpSender::IsSendingMinidumps() {
    std::lock_guard startStop(startStopMutex_);
    return isSending_;
}

unsigned BunchCrashDumpSender::GetCountOfPendingCrashDumps() {
    return fileManager_->getCountOfDumpsWithState(CrashDump::Pending);
}

bool BunchCrashDumpSender::MarkAllPendingCrashDumpsAsApproved() {
    return fileManager_->changeDumpStateOnGroup(CrashDump::Pending, CrashDump::Approved);
}

void BunchCrashDumpSender::RemoveAllPendingCrashDumps() {
    fileManager_->removeAllCrashDumpsWithState(CrashDump::Pending);
}

unsigned BunchCrashDumpSender::HandleLostMinidumps() { return fileManager_->handleLostMinidumps(10); }

void BunchCrashDumpSender::SetCrashDiagnosticLogsGenerator(ICrashDiagnosticLogsGenerator* generator) {
    fileManager_->setDiagnosticLogsGeneratorAndCallback(generator, [this] { DiagnosticLogsGeneratorCompleted(); });
}

void BunchCrashDumpSender::MaintenanceDiagnosticLogs() {
    // The gate is closed before the store is asked, so a generator that completes at once still
    // leaves it open. A false result means that no generation was started and no callback is due,
    // so the gate is opened here; otherwise a run would wait at it until Stop.
    DiagnosticLogsGeneratorStarted();
    if (!fileManager_->maintenanceDiagnosticLogs()) DiagnosticLogsGeneratorCompleted();
}

void BunchCrashDumpSender::DiagnosticLogsGeneratorStarted() {
    std::lock_guard lock(mutex_);
    diagnosticLogsRunning_ = true;
    condition_.notify_all();
}

void BunchCrashDumpSender::DiagnosticLogsGeneratorCompleted() {
    std::lock_guard lock(mutex_);
    diagnosticLogsRunning_ = false;
    condition_.notify_all();
}

void BunchCrashDumpSender::SendComplete() {
    std::lock_guard lock(mutex_);
    sendSucceeded_ = true;
    sendDone_ = true;
    condition_.notify_all();
}

void BunchCrashDumpSender::SendFailed(const std::optional<unsigned>&) {
    std::lock_guard lock(mutex_);
    sendSucceeded_ = false;
    sendDone_ = true;
    condition_.notify_all();
}

BunchCrashDumpSender::Outcome BunchCrashDumpSender::sendOne(const CrashDump& dump) {
    const Bytes archive = fileManager_->getCompressedDumpContentById(dump);
    // Without the dump itself there is nothing to report: never post it empty.
    if (archive.empty()) return Outcome::Skipped;
    const Bytes logs = fileManager_->getCompressedLogsContentByDumpId(dump);
    const Bytes diagnostic = fileManager_->getCompressedDiagnosticLogsContentByDumpId(dump);
    const std::string description = fileManager_->getCrashDescriptionByDumpId(dump);
    CrashFileManager::CrashDumpInfo info;
    fileManager_->getCrashDumpInfoById(dump, info);
    {
        // Last check before the post. Clearing sendDone_ keeps the previous dump's result from
        // being taken for this one's.
        std::lock_guard lock(mutex_);
        if (stopRequested_) return Outcome::Stopped;
        sendDone_ = false;
    }
    // mutex_ is free during the post, because SendComplete and SendFailed lock it, possibly on
    // this very thread.
    sender_->SendCrashDump(archive, logs, diagnostic, info.creationTime, info.tag, description);
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return sendDone_ || stopRequested_; });
    // A stop without a result counts as Failed, which ends the run just as Stopped does. A post
    // that succeeded is still marked sent when a stop came meanwhile, so a later run does not
    // repeat it.
    if (!sendDone_ || !sendSucceeded_) return Outcome::Failed;
    lock.unlock();
    CrashDump sent = dump;
    // A dump that cannot be marked sent would be posted again and again: end the run.
    if (!fileManager_->markCrashDumpAsSendedById(sent)) return Outcome::Failed;
    lock.lock();
    condition_.wait_for(lock, pause_, [this] { return stopRequested_; });
    return stopRequested_ ? Outcome::Stopped : Outcome::Sent;
}

void BunchCrashDumpSender::SendingProc() {
    {
        std::unique_lock lock(mutex_);
        condition_.wait(lock, [this] { return !diagnosticLogsRunning_ || stopRequested_; });
    }
    // Dumps without an archive stay approved and would be picked again each turn. With A
    // unreadable and B good, the first turn skips A, the second posts B and the third finds
    // nothing and ends.
    std::set<std::string> skipped;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopRequested_) break;
        }
        // getDumpsWithState reads only the last listing. With the store's default keepSentCount_
        // of -1, marking a dump sent does not renew it, so the dump just posted would still be
        // listed as approved.
        fileManager_->getCountOfDumpsWithState(CrashDump::Approved);  // re-reads the folder
        std::optional<CrashDump> next;
        for (const auto& dump : fileManager_->getDumpsWithState(CrashDump::Approved))
            if (!skipped.count(dump.fileName)) {
                next = dump;
                break;
            }
        if (!next) break;
        const Outcome outcome = sendOne(*next);
        if (outcome == Outcome::Skipped) skipped.insert(next->fileName);
        if (outcome == Outcome::Failed || outcome == Outcome::Stopped) break;
    }
    // The notification is given with mutex_ still held, because a thread in waitUntilRunEnded may
    // go on to destroy the loop and this object.
    std::lock_guard lock(mutex_);
    running_ = false;
    condition_.notify_all();
}

}  // namespace CrashDumpReporting
