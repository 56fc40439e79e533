#pragma once
// The crash-dump store and senders as the client shell uses them, doing the
// least: a store of dump files in one folder ("*.dmp" waiting for the user's
// decision, "approved/*.dmp" approved), senders that keep the texts sent with
// later uploads, and a batch sender whose sending run only marks itself
// active (the upload itself belongs to the crash reporting proper).
//
// Guarantees: nothing throws; file errors leave the store as it was. Calls
// from one thread at a time (the client's main thread).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CrashDiagnosticLogsGenerator {
public:
    virtual ~CrashDiagnosticLogsGenerator() = default;
};

namespace CrashDumpReporting {

class ICrashDumpSender {
public:
    virtual ~ICrashDumpSender() = default;
    virtual void setUserId(const std::string& id) = 0;
    virtual void setContactInfo(const std::string& contact) = 0;
    virtual void setDescriptionInfo(const std::string& description) = 0;
};

// Keeps the texts sent with later uploads.
class CrashDumpSender : public ICrashDumpSender {
public:
    void setUserId(const std::string& id) override { userId_ = id; }
    void setContactInfo(const std::string& contact) override { contact_ = contact; }
    void setDescriptionInfo(const std::string& description) override { description_ = description; }
    const std::string& userId() const { return userId_; }
    const std::string& contactInfo() const { return contact_; }
    const std::string& descriptionInfo() const { return description_; }

private:
    std::string userId_, contact_, description_;
};

}  // namespace CrashDumpReporting

// The dump store of one program ("client") in one folder.
class CrashFileManager {
public:
    CrashFileManager(std::string tag, std::string folder);
    const std::string& tag() const { return tag_; }
    const std::string& folder() const { return folder_; }
    void setSentDumpsToKeep(size_t count) { sentToKeep_ = count; }
    void setMaxRemovalsPerCall(size_t count) { maxRemovals_ = count; }
    size_t sentDumpsToKeep() const { return sentToKeep_; }
    size_t maxRemovalsPerCall() const { return maxRemovals_; }

    // Pending dumps (oldest first by name) and approved ones.
    std::vector<std::string> pendingDumps() const;
    std::vector<std::string> approvedDumps() const;
    // When more than N dumps are pending, deletes the oldest until N remain;
    // answers the number deleted.
    size_t removeMostRecentPendingMinidumps(size_t n);
    void approveAllPending();
    size_t removeAllPending();

private:
    std::string tag_, folder_;
    size_t sentToKeep_ = static_cast<size_t>(-1);
    size_t maxRemovals_ = static_cast<size_t>(-1);
};

namespace CrashDumpReporting {

class BunchCrashDumpSender {
public:
    BunchCrashDumpSender(std::shared_ptr<ICrashDumpSender> sender, std::shared_ptr<CrashFileManager> store);
    void SetCrashDiagnosticLogsGenerator(CrashDiagnosticLogsGenerator* generator) { generator_ = generator; }
    CrashDiagnosticLogsGenerator* crashDiagnosticLogsGenerator() const { return generator_; }
    void StopSendingApprovedCrashDumps() { sending_ = false; }
    // Starts a sending run when approved dumps exist and none runs.
    void StartSendingApprovedCrashDumps();
    size_t GetCountOfPendingCrashDumps() const { return store_->pendingDumps().size(); }
    void MarkAllPendingCrashDumpsAsApproved() { store_->approveAllPending(); }
    void RemoveAllPendingCrashDumps() { store_->removeAllPending(); }
    void HandleLostMinidumps() {}
    void MaintenanceDiagnosticLogs() {}

    bool isSending() const { return sending_; }
    // How many sending runs were started (for the shell's tests).
    int sendingRuns() const { return runs_; }
    const std::shared_ptr<ICrashDumpSender>& sender() const { return sender_; }
    const std::shared_ptr<CrashFileManager>& store() const { return store_; }

private:
    std::shared_ptr<ICrashDumpSender> sender_;
    std::shared_ptr<CrashFileManager> store_;
    CrashDiagnosticLogsGenerator* generator_ = nullptr;
    bool sending_ = false;
    int runs_ = 0;
};

}  // namespace CrashDumpReporting
