#pragma once
// The crash-dump store: the dumps of both programs in one folder, with what
// each dump needs for its report (copies of the service's logs, a description
// and archives for the upload, kept by CrashDumpCompanionFiles; diagnostic
// files). The state of a dump is the suffix of its file name, so the folder is
// the whole database; each program runs its own store over it and re-reads it
// before it decides.
//
// Guarantees:
// - Threads: any thread may call (the main thread, the batch sender's thread,
//   the crash handler's thread). The listing is rebuilt and edited only under
//   the exclusive lock of dumpsMutex_, read under its shared lock; the
//   diagnostic map likewise under diagnosticMutex_. Callers serialise their
//   state changes of one dump.
// - Failure is a false or empty result; what earlier steps did stays, a
//   failed move leaves the dump and its state as they were, and a dump whose
//   companion files could not be removed is kept.
// - Only names of the forms CrashDump accepts are ever acted on; every path
//   is built from those ids below the dump folder.
// - An archive is made under a temporary name and takes its real name only
//   when the archiver succeeded, so an existing archive is always whole.
// - Removing a dump removes only diagnostic files no remaining dump uses.
// - A dump larger than kMaxCrashFileSize is never archived or uploaded (it
//   stays in its state); the store says so through its log sink. Nothing is
//   read or copied of it, whatever its size.
// - A dump folder that does not exist holds no dumps: the listing is empty,
//   not the one read before the folder went.
// - Crash-time adoption writes the description before the log copies, and
//   also when they fail (the result is then false).
// - Counts answer what was done: dumps trimmed are dumps deleted, lost dumps
//   adopted are dumps moved to their pending names.
// - Nothing throws. Needs an archiver for the archive calls (asserted).

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/CrashDumpReporting/CrashDump.h"
#include "common/CrashDumpReporting/CrashDumpCompanionFiles.h"
#include "common/CrashDumpReporting/CrashInterfaces.h"

class CrashFileManager {
public:
    struct CrashDumpInfo {
        std::string tag;
        boost::posix_time::ptime creationTime;
    };

    CrashFileManager(const std::string& tag, const std::string& dumpsPath, ICrashFileIO* fileIO,
                     ICrashLogsGenerator* logsGenerator, IFileArchiver* fileArchiver);
    ~CrashFileManager();
    CrashFileManager(const CrashFileManager&) = delete;
    CrashFileManager& operator=(const CrashFileManager&) = delete;

    void setKeepSentCount(int count) { keepSentCount_ = count; }
    void setMaxRemovePerCall(int count) { maxRemovePerCall_ = count; }
    void setLostDumpAge(int seconds) { lostDumpAge_ = seconds; }
    const std::string& tag() const { return tag_; }
    const std::string& dumpsPath() const { return dumpsPath_; }

    void setDiagnosticLogsGeneratorAndCallback(ICrashDiagnosticLogsGenerator* generator,
                                               std::function<void()> callback);

    // Queries.
    unsigned getCountOfDumpsWithState(CrashDump::CrashDumpFileState state);
    bool getNextDumpIdWithState(CrashDump::CrashDumpFileState state, CrashDump& dump);
    bool getLastDumpIdWithState(CrashDump::CrashDumpFileState state, CrashDump& dump);
    // The dumps of STATE in listing order, from the last listing (no refresh).
    std::vector<CrashDump> getDumpsWithState(CrashDump::CrashDumpFileState state);
    bool getCrashDumpInfoById(const CrashDump& dump, CrashDumpInfo& info);
    std::string getCrashDescriptionByDumpId(const CrashDump& dump);
    bool findDiagnosticLogForDumpId(const CrashDump& dump, std::string& name);

    // Adoption of raw dumps.
    bool handleMinidump(const std::string& dumpDirectory, const std::string& minidumpId,
                        const std::string& description);
    bool handleMinidumpGeneric(const std::string& dumpDirectory, const std::string& minidumpId, const std::string& tag,
                               CrashDump* adopted = nullptr);
    unsigned handleLostMinidumps(unsigned maximum);

    // State changes.
    bool changeDumpState(CrashDump& dump, CrashDump::CrashDumpFileState state);
    bool changeDumpStateOnGroup(CrashDump::CrashDumpFileState from, CrashDump::CrashDumpFileState to);
    bool markCrashDumpAsSendedById(CrashDump& dump);

    // Removal.
    bool removeCrashDumpById(const CrashDump& dump);
    void removeAllCrashDumpsWithState(CrashDump::CrashDumpFileState state);
    unsigned removeMostRecentPendingMinidumps(unsigned maximum);
    void removeSendedCrashDumps();

    // Upload content; empty when there is nothing (or it cannot be made).
    std::vector<uint8_t> getCompressedDumpContentById(const CrashDump& dump);
    std::vector<uint8_t> getCompressedLogsContentByDumpId(const CrashDump& dump);
    std::vector<uint8_t> getCompressedDiagnosticLogsContentByDumpId(const CrashDump& dump);

    // Diagnostic files.
    bool maintenanceDiagnosticLogs();
    void diagnosticLogsComplete(const std::string& path);
    void diagnosticLogsError();

    // The current time in seconds since 1970, decimal.
    static std::string getTimestampStr();

private:
    std::string path(const std::string& component);
    std::string path(const std::string& folder, const std::string& component);
    void refreshDirList();
    void refreshDiagnosticList();
    std::vector<CrashDump> dumpsCopy();
    bool removeDiagnosticLogsUnusedBy(const CrashDump& removed);
    std::optional<std::string> diagnosticFor(const boost::posix_time::ptime& created);

    ICrashFileIO* fileIO_;
    CrashDumpCompanionFiles companions_;
    ICrashDiagnosticLogsGenerator* diagnosticLogsGenerator_ = nullptr;
    std::function<void()> diagnosticLogsCallback_;
    std::shared_mutex dumpsMutex_, diagnosticMutex_;
    std::vector<CrashDump> dumps_;
    std::map<boost::posix_time::ptime, std::string> diagnosticLogs_;
    std::string dumpsPath_, tag_;
    int keepSentCount_ = -1;
    int maxRemovePerCall_ = 2147483647;
    int lostDumpAge_ = 60;
};
