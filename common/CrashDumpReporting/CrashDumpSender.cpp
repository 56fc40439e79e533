#include "common/CrashDumpReporting/CrashDumpSender.h"

#include <set>
#include <string_view>

#include "common/CrashDumpReporting/CrashFileManager.h"

namespace CrashDumpReporting {

// ---- BaseCrashDumpSender ----

void BaseCrashDumpSender::setSendCompletionCallback(std::function<void()> callback) {
    std::lock_guard lock(_sendCompletionMutex);
    _sendCompletionCallback = std::move(callback);
}

void BaseCrashDumpSender::setSendFailedCallback(std::function<void(const std::optional<unsigned>&)> callback) {
    std::lock_guard lock(_sendFailedMutex);
    _sendFailedCallback = std::move(callback);
}

void BaseCrashDumpSender::fireSendCompletionCallback() {
    std::lock_guard lock(_sendCompletionMutex);
    if (_sendCompletionCallback) _sendCompletionCallback();
}

void BaseCrashDumpSender::fireSendFailedCallback(const std::optional<unsigned>& status) {
    std::lock_guard lock(_sendFailedMutex);
    if (_sendFailedCallback) _sendFailedCallback(status);
}

std::string BaseCrashDumpSender::GetUserId() {
    std::lock_guard lock(_detailsMutex);
    return _userId;
}
std::string BaseCrashDumpSender::GetContactInfo() {
    std::lock_guard lock(_detailsMutex);
    return _contactInfo;
}
std::string BaseCrashDumpSender::GetDescriptionInfo() {
    std::lock_guard lock(_detailsMutex);
    return _descriptionInfo;
}
void BaseCrashDumpSender::setUserId(const std::string& id) {
    std::lock_guard lock(_detailsMutex);
    _userId = id;
}
void BaseCrashDumpSender::setContactInfo(const std::string& contact) {
    std::lock_guard lock(_detailsMutex);
    _contactInfo = contact;
}
void BaseCrashDumpSender::setDescriptionInfo(const std::string& description) {
    std::lock_guard lock(_detailsMutex);
    _descriptionInfo = description;
}

std::string BaseCrashDumpSender::withoutBoundary(std::string text) {
    const std::string_view boundary = kBoundary;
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
    : _sender(std::move(sender)), _fileManager(std::move(store)) {
    _sender->setSendCompletionCallback([this] { SendComplete(); });
    _sender->setSendFailedCallback([this](const std::optional<unsigned>& status) { SendFailed(status); });
}

BunchCrashDumpSender::~BunchCrashDumpSender() {
    StopSendingApprovedCrashDumps();
    _sender->setSendCompletionCallback({});
    _sender->setSendFailedCallback({});
    _fileManager->setDiagnosticLogsGeneratorAndCallback(nullptr, {});
}

void BunchCrashDumpSender::StartSendingApprovedCrashDumps() {
    std::lock_guard startStop(_startStopMutex);
    if (_isSending || _fileManager->getCountOfDumpsWithState(CrashDump::Approved) == 0) return;
    {
        std::lock_guard lock(_mutex);
        _stopRequested = false;
        _running = true;
    }
    _sendingThread = std::make_unique<KX::RunLoop<std::function<void()>>>();
    if (!_sendingThread->start(std::make_shared<JobRunner>()) || !_sendingThread->postAsync([this] { SendingProc(); })) {
        std::lock_guard lock(_mutex);
        _running = false;
        return;
    }
    _isSending = true;
    ++_runs;
}

void BunchCrashDumpSender::StopSendingApprovedCrashDumps() {
    std::lock_guard startStop(_startStopMutex);
    if (!_isSending) return;
    {
        std::lock_guard lock(_mutex);
        _stopRequested = true;
    }
    _condition.notify_all();
    _sender->CancelSendingCrashDump();
    waitUntilRunEnded();
    _sendingThread.reset();
    _isSending = false;
}

void BunchCrashDumpSender::waitUntilRunEnded() {
    std::unique_lock lock(_mutex);
    _condition.wait(lock, [this] { return !_running; });
}

bool BunchCrashDumpSender::runUnderWay() {
    std::lock_guard lock(_mutex);
    return _running;
}

bool BunchCrashDumpSender::IsSendingMinidumps() {
    std::lock_guard startStop(_startStopMutex);
    return _isSending;
}

unsigned BunchCrashDumpSender::GetCountOfPendingCrashDumps() {
    return _fileManager->getCountOfDumpsWithState(CrashDump::Pending);
}

bool BunchCrashDumpSender::MarkAllPendingCrashDumpsAsApproved() {
    return _fileManager->changeDumpStateOnGroup(CrashDump::Pending, CrashDump::Approved);
}

void BunchCrashDumpSender::RemoveAllPendingCrashDumps() { _fileManager->removeAllCrashDumpsWithState(CrashDump::Pending); }

unsigned BunchCrashDumpSender::HandleLostMinidumps() { return _fileManager->handleLostMinidumps(10); }

void BunchCrashDumpSender::SetCrashDiagnosticLogsGenerator(ICrashDiagnosticLogsGenerator* generator) {
    _fileManager->setDiagnosticLogsGeneratorAndCallback(generator,
                                                        [this] { DiagnosticLogsGeneratorCompleted(); });
}

void BunchCrashDumpSender::MaintenanceDiagnosticLogs() {
    DiagnosticLogsGeneratorStarted();
    if (!_fileManager->maintenanceDiagnosticLogs()) DiagnosticLogsGeneratorCompleted();
}

void BunchCrashDumpSender::DiagnosticLogsGeneratorStarted() {
    std::lock_guard lock(_mutex);
    _diagnosticLogsRunning = true;
    _condition.notify_all();
}

void BunchCrashDumpSender::DiagnosticLogsGeneratorCompleted() {
    std::lock_guard lock(_mutex);
    _diagnosticLogsRunning = false;
    _condition.notify_all();
}

void BunchCrashDumpSender::SendComplete() {
    std::lock_guard lock(_mutex);
    _sendSucceeded = true;
    _sendDone = true;
    _condition.notify_all();
}

void BunchCrashDumpSender::SendFailed(const std::optional<unsigned>&) {
    std::lock_guard lock(_mutex);
    _sendSucceeded = false;
    _sendDone = true;
    _condition.notify_all();
}

BunchCrashDumpSender::Outcome BunchCrashDumpSender::sendOne(const CrashDump& dump) {
    const Bytes archive = _fileManager->getCompressedDumpContentById(dump);
    // Without the dump itself there is nothing to report: never post it empty.
    if (archive.empty()) return Outcome::Skipped;
    const Bytes logs = _fileManager->getCompressedLogsContentByDumpId(dump);
    const Bytes diagnostic = _fileManager->getCompressedDiagnosticLogsContentByDumpId(dump);
    const std::string description = _fileManager->getCrashDescriptionByDumpId(dump);
    CrashFileManager::CrashDumpInfo info;
    _fileManager->getCrashDumpInfoById(dump, info);
    {
        std::lock_guard lock(_mutex);
        if (_stopRequested) return Outcome::Stopped;
        _sendDone = false;
    }
    _sender->SendCrashDump(archive, logs, diagnostic, info.creationTime, info.tag, description);
    std::unique_lock lock(_mutex);
    _condition.wait(lock, [this] { return _sendDone || _stopRequested; });
    if (!_sendDone || !_sendSucceeded) return Outcome::Failed;
    lock.unlock();
    CrashDump sent = dump;
    // A dump that cannot be marked sent would be posted again and again: end the run.
    if (!_fileManager->markCrashDumpAsSendedById(sent)) return Outcome::Failed;
    lock.lock();
    _condition.wait_for(lock, _pause, [this] { return _stopRequested; });
    return _stopRequested ? Outcome::Stopped : Outcome::Sent;
}

void BunchCrashDumpSender::SendingProc() {
    {
        std::unique_lock lock(_mutex);
        _condition.wait(lock, [this] { return !_diagnosticLogsRunning || _stopRequested; });
    }
    std::set<std::string> skipped;
    for (;;) {
        {
            std::lock_guard lock(_mutex);
            if (_stopRequested) break;
        }
        _fileManager->getCountOfDumpsWithState(CrashDump::Approved);  // re-reads the folder
        std::optional<CrashDump> next;
        for (const auto& dump : _fileManager->getDumpsWithState(CrashDump::Approved))
            if (!skipped.count(dump.fileName)) {
                next = dump;
                break;
            }
        if (!next) break;
        const Outcome outcome = sendOne(*next);
        if (outcome == Outcome::Skipped) skipped.insert(next->fileName);
        if (outcome == Outcome::Failed || outcome == Outcome::Stopped) break;
    }
    std::lock_guard lock(_mutex);
    _running = false;
    _condition.notify_all();
}

}  // namespace CrashDumpReporting
