/*
 * Keeps crash dumps as files whose names carry their state, and moves them from raw through
 * pending and approved to sent by renaming. Decisions start from a fresh listing in dumps_, while
 * diagnosticLogs_ maps creation times to diagnostic files, so a dump and its file are matched by
 * time alone. Adoption renames a raw dump and prepares its companion files; removal takes those
 * files away before the dump itself. The two mutexes guard the two lists, not the files on disk.
 */
#include "common/CrashDumpReporting/CrashFileManager.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <set>

namespace pt = boost::posix_time;

namespace {

pt::ptime nowUtc() { return pt::second_clock::universal_time(); }

std::string withoutDashes(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
}

}  // namespace

// companions_ is declared before dumpsPath_ and so constructed first: it must be given the
// parameter, not the member. fileIO stays a raw pointer that the store does not free, so it must
// outlive the store.
CrashFileManager::CrashFileManager(const std::string& tag, const std::string& dumpsPath, ICrashFileIO* fileIO,
                                   ICrashLogsGenerator* logsGenerator, IFileArchiver* fileArchiver)
    : fileIO_(fileIO), companions_(dumpsPath, fileIO, logsGenerator, fileArchiver), dumpsPath_(dumpsPath), tag_(tag) {}

CrashFileManager::~CrashFileManager() { setDiagnosticLogsGeneratorAndCallback(nullptr, {}); }

std::string CrashFileManager::getTimestampStr() { return std::to_string(static_cast<long long>(std::time(nullptr))); }

std::string CrashFileManager::path(const std::string& component) {
    return fileIO_->getPathFromComponents(dumpsPath_, component);
}

std::string CrashFileManager::path(const std::string& folder, const std::string& component) {
    return fileIO_->getPathFromComponents(path(folder), component);
}

// ---- Listing ----

void CrashFileManager::refreshDirList() {
    std::vector<std::string> names;
    // An unreadable folder keeps the last listing; a folder that is gone has no dumps.
    if (!fileIO_->getDirectoryList(dumpsPath_, names) && fileIO_->isItemExists(dumpsPath_)) return;
    std::unique_lock lock(dumpsMutex_);
    dumps_.clear();
    for (const auto& name : names) dumps_.emplace_back(name);
}

// Callers loop over a copy because their steps may lock dumpsMutex_ again, and one thread must not
// lock a std::shared_mutex twice. Removing a dump, for example, comes back here through
// removeDiagnosticLogsUnusedBy.
std::vector<CrashDump> CrashFileManager::dumpsCopy() {
    std::shared_lock lock(dumpsMutex_);
    return dumps_;
}

unsigned CrashFileManager::getCountOfDumpsWithState(CrashDump::CrashDumpFileState state) {
    refreshDirList();
    std::shared_lock lock(dumpsMutex_);
    return static_cast<unsigned>(
        std::count_if(dumps_.begin(), dumps_.end(), [&](const CrashDump& d) { return d.state == state; }));
}

bool CrashFileManager::getNextDumpIdWithState(CrashDump::CrashDumpFileState state, CrashDump& dump) {
    std::shared_lock lock(dumpsMutex_);
    const auto it = std::find_if(dumps_.begin(), dumps_.end(), [&](const CrashDump& d) { return d.state == state; });
    if (it == dumps_.end()) return false;
    dump = *it;
    return true;
}

std::vector<CrashDump> CrashFileManager::getDumpsWithState(CrashDump::CrashDumpFileState state) {
    std::vector<CrashDump> out;
    std::shared_lock lock(dumpsMutex_);
    for (const auto& dump : dumps_)
        if (dump.state == state) out.push_back(dump);
    return out;
}

bool CrashFileManager::getLastDumpIdWithState(CrashDump::CrashDumpFileState state, CrashDump& dump) {
    std::shared_lock lock(dumpsMutex_);
    const auto it = std::find_if(dumps_.rbegin(), dumps_.rend(), [&](const CrashDump& d) { return d.state == state; });
    if (it == dumps_.rend()) return false;
    dump = *it;
    return true;
}

// info is filled in either way, with the default tag and the current time standing in for what is
// lacking. The result is true only when both values came from the dump.
bool CrashFileManager::getCrashDumpInfoById(const CrashDump& dump, CrashDumpInfo& info) {
    info.tag = dump.tag.empty() ? kDefaultTagName : dump.tag;
    const bool read = fileIO_->getFileCreationTime(path(dump.getTargetName()), info.creationTime);
    if (!read) info.creationTime = nowUtc();
    return read && !dump.tag.empty();
}

std::string CrashFileManager::getCrashDescriptionByDumpId(const CrashDump& dump) {
    return companions_.description(dump);
}

// ---- Adoption ----

bool CrashFileManager::handleMinidumpGeneric(const std::string& dumpDirectory, const std::string& minidumpId,
                                             const std::string& tag, CrashDump* adopted) {
    if (!CrashDump::isRawDumpId(minidumpId)) return false;
    const std::string source = fileIO_->getPathFromComponents(dumpDirectory, minidumpId + kFileSuffix[0]);
    // Dashes separate the parts of the name, so the id goes in without its own. Tag "svc" at
    // second 1700000000 gives a name that begins "1700000000-svc-" and ends with the pending
    // suffix.
    const std::string name = getTimestampStr() + "-" + (tag.empty() ? kDefaultTagName : tag) + "-" +
                             withoutDashes(minidumpId) + kFileSuffix[CrashDump::Pending];
    if (adopted) *adopted = CrashDump(name);
    if (!fileIO_->moveFile(source, path(name))) return false;
    fileIO_->setFilePermissionsAccessAll(path(name));
    return true;
}

bool CrashFileManager::handleMinidump(const std::string& dumpDirectory, const std::string& minidumpId,
                                      const std::string& description) {
    CrashDump dump;
    if (!handleMinidumpGeneric(dumpDirectory, minidumpId, tag_, &dump)) return false;
    if (dump.getTargetName().empty()) return true;
    // The description comes first and is written whatever becomes of the log
    // copies: it is the report's account of the crash and costs a few bytes,
    // and copying long logs may not finish before the crashing process ends.
    const bool described = companions_.prepareDescription(dump, description);
    // prepareLogs stands on the left of the && so that the logs are copied even when the
    // description could not be written.
    return companions_.prepareLogs(dump) && described;
}

unsigned CrashFileManager::handleLostMinidumps(unsigned maximum) {
    refreshDirList();
    unsigned adopted = 0;
    for (const auto& dump : dumpsCopy()) {
        if (adopted >= maximum) break;
        if (dump.state != CrashDump::RawMinidump) continue;
        pt::ptime created;
        if (!fileIO_->getFileCreationTime(path(dump.getTargetName()), created)) continue;
        // Younger raw dumps are left alone. With the default lostDumpAge_ of 60, a dump aged 60
        // seconds is passed over and one aged 61 is adopted.
        if ((nowUtc() - created).total_seconds() <= lostDumpAge_) continue;
        if (handleMinidumpGeneric(dumpsPath_, dump.getID(), kMinidumpLostTagName)) ++adopted;
    }
    return adopted;
}

// ---- State changes ----

bool CrashFileManager::changeDumpState(CrashDump& dump, CrashDump::CrashDumpFileState state) {
    if (dump.state == CrashDump::Unknown || dump.state == state) return false;
    const std::string oldName = dump.getTargetName();
    const auto oldState = dump.state;
    // The state is changed first because getTargetName builds the new file name from it; after a
    // failed move it is put back, so the entry still matches the file on disk.
    dump.state = state;
    if (fileIO_->moveFile(dumpsPath_, oldName, dump.getTargetName())) return true;
    dump.state = oldState;
    return false;
}

bool CrashFileManager::changeDumpStateOnGroup(CrashDump::CrashDumpFileState from, CrashDump::CrashDumpFileState to) {
    // The refresh takes the exclusive lock itself and so must come before the lock below. The
    // first failed move ends the loop, and dumps already moved keep their new state. With no dump
    // in the from state the result is true.
    refreshDirList();
    // The entries are edited: readers must not see them half-changed.
    std::unique_lock lock(dumpsMutex_);
    for (auto& dump : dumps_)
        if (dump.state == from && !changeDumpState(dump, to)) return false;
    return true;
}

bool CrashFileManager::markCrashDumpAsSendedById(CrashDump& dump) {
    const bool moved = changeDumpState(dump, CrashDump::Sended);
    removeSendedCrashDumps();
    return moved;
}

// ---- Removal ----

bool CrashFileManager::removeDiagnosticLogsUnusedBy(const CrashDump& removed) {
    refreshDiagnosticList();
    pt::ptime created;
    if (!fileIO_->getFileCreationTime(path(removed.getTargetName()), created)) return true;
    // A diagnostic file stays while a remaining dump would still send it.
    std::set<std::string> used;
    for (const auto& dump : dumpsCopy()) {
        if (dump.fileName == removed.fileName || dump.state < CrashDump::RawMinidump ||
            dump.state > CrashDump::Approved)
            continue;
        pt::ptime time;
        if (!fileIO_->getFileCreationTime(path(dump.getTargetName()), time)) continue;
        if (auto name = diagnosticFor(time)) used.insert(*name);
    }
    std::shared_lock lock(diagnosticMutex_);
    bool result = true;
    // The map is sorted by time, so the loop can end at the first file not older than the removed
    // dump. Say files were made at 10:05 and 10:20, the removed dump at 10:30, and a remaining
    // unsent dump at 10:10: that dump uses the 10:20 file, so only the 10:05 file is deleted.
    for (const auto& [time, name] : diagnosticLogs_) {
        if (time >= created) break;
        const std::string file = path(kDiagnosticLogsPath, name);
        if (!used.count(name) && fileIO_->isItemExists(file)) result = fileIO_->removeFile(file) && result;
    }
    return result;
}

bool CrashFileManager::removeCrashDumpById(const CrashDump& dump) {
    if (dump.state == CrashDump::Unknown) return false;
    // Both cleanups are tried even if the first fails, and the dump goes last: its creation time
    // is needed to find the diagnostic files, and a dump that is kept can be removed by a later
    // call.
    const bool diagnostic = removeDiagnosticLogsUnusedBy(dump);
    const bool companions = companions_.removeAll(dump);
    if (!(diagnostic && companions)) return false;
    return fileIO_->removeFile(path(dump.getTargetName()));
}

void CrashFileManager::removeAllCrashDumpsWithState(CrashDump::CrashDumpFileState state) {
    refreshDirList();
    for (const auto& dump : dumpsCopy())
        if (dump.state == state) removeCrashDumpById(dump);
}

// Keeps the newest dumps, up to maximum, and deletes the rest from the oldest end: with five dumps
// and a maximum of 3, the two oldest go. A dump that cannot be deleted still leaves the local
// list, so the loop ends, but it is not counted.
unsigned CrashFileManager::removeMostRecentPendingMinidumps(unsigned maximum) {
    refreshDirList();
    std::vector<std::pair<std::optional<pt::ptime>, CrashDump>> dumps;
    for (const auto& dump : dumpsCopy()) {
        if (dump.state != CrashDump::RawMinidump && dump.state != CrashDump::Pending) continue;
        pt::ptime time;
        const bool read = fileIO_->getFileCreationTime(path(dump.getTargetName()), time);
        dumps.emplace_back(read ? std::optional(time) : std::nullopt, dump);
    }
    if (maximum >= dumps.size()) return 0;
    // Newest first; unreadable times count as oldest, then by name: a strict order.
    std::sort(dumps.begin(), dumps.end(), [](const auto& a, const auto& b) {
        // An empty optional compares less than any time, so dumps with unreadable times sort to
        // the back and are deleted first.
        if (a.first != b.first) return a.first > b.first;
        return a.second.fileName < b.second.fileName;
    });
    unsigned removed = 0;
    while (dumps.size() > maximum) {
        if (removeCrashDumpById(dumps.back().second)) ++removed;
        dumps.pop_back();
    }
    return removed;
}

void CrashFileManager::removeSendedCrashDumps() {
    if (keepSentCount_ < 0) return;
    // Signed 64-bit arithmetic keeps the difference from wrapping: 2 sent dumps with 5 to keep
    // give -3 and no rounds, while 7 give two rounds. The fixed number of rounds also ends the
    // loop when a dump cannot be deleted and is found again.
    const long long excess = static_cast<long long>(getCountOfDumpsWithState(CrashDump::Sended)) - keepSentCount_;
    const long long rounds = std::min<long long>(excess, maxRemovePerCall_);
    for (long long i = 0; i < rounds; ++i) {
        CrashDump dump;
        if (!getNextDumpIdWithState(CrashDump::Sended, dump)) break;
        removeCrashDumpById(dump);
        refreshDirList();
    }
}

// ---- Archives ----

std::vector<uint8_t> CrashFileManager::getCompressedDumpContentById(const CrashDump& dump) {
    return companions_.dumpArchive(dump);
}

std::vector<uint8_t> CrashFileManager::getCompressedLogsContentByDumpId(const CrashDump& dump) {
    return companions_.logsArchive(dump);
}

std::vector<uint8_t> CrashFileManager::getCompressedDiagnosticLogsContentByDumpId(const CrashDump& dump) {
    std::string name;
    if (!findDiagnosticLogForDumpId(dump, name)) return {};
    return companions_.readBytes(path(kDiagnosticLogsPath, name));
}

// ---- Diagnostic files ----

void CrashFileManager::refreshDiagnosticList() {
    // The new map is built aside and swapped in, so an unreadable folder leaves the old one in
    // place. Of two files with the same creation time, emplace keeps the one listed first.
    std::unique_lock lock(diagnosticMutex_);
    std::vector<std::string> names;
    if (!fileIO_->getDirectoryList(path(kDiagnosticLogsPath), names)) return;
    std::map<pt::ptime, std::string> logs;
    for (const auto& name : names) {
        pt::ptime time;
        if (fileIO_->getFileCreationTime(path(kDiagnosticLogsPath, name), time)) logs.emplace(time, name);
    }
    diagnosticLogs_.swap(logs);
}

std::optional<std::string> CrashFileManager::diagnosticFor(const pt::ptime& created) {
    std::shared_lock lock(diagnosticMutex_);
    // Picks the first file made at or after the dump. With files from 10:05 and 10:20, a dump from
    // 10:10 gets the second, and one from 10:30 gets none.
    const auto it = diagnosticLogs_.lower_bound(created);
    if (it == diagnosticLogs_.end()) return std::nullopt;
    return it->second;
}

bool CrashFileManager::findDiagnosticLogForDumpId(const CrashDump& dump, std::string& name) {
    pt::ptime created;
    if (!fileIO_->getFileCreationTime(path(dump.getTargetName()), created)) return false;
    auto found = diagnosticFor(created);
    if (!found) return false;
    name = *found;
    return true;
}

// Returns true only when a generator was started, so the caller knows whether to expect the
// callback. One new file is enough for all dumps that lack one, since diagnosticFor takes the
// first file made after a dump. When no unsent dump is left, the diagnostic folder is removed.
bool CrashFileManager::maintenanceDiagnosticLogs() {
    refreshDirList();
    refreshDiagnosticList();
    bool needed = false, anyDump = false;
    for (auto state : {CrashDump::RawMinidump, CrashDump::Pending, CrashDump::Approved}) {
        CrashDump last;
        if (!getLastDumpIdWithState(state, last)) continue;
        anyDump = true;
        std::string name;
        if (!findDiagnosticLogForDumpId(last, name)) needed = true;
    }
    if (needed) {
        if (!diagnosticLogsGenerator_ || !fileIO_->createDirectoryAccessAll(path(kDiagnosticLogsPath))) return false;
        return diagnosticLogsGenerator_->startGenerating(path(kDiagnosticLogsPath, getTimestampStr()));
    }
    if (!anyDump && fileIO_->isItemExists(path(kDiagnosticLogsPath)))
        fileIO_->removeDirectory(path(kDiagnosticLogsPath));
    return false;
}

void CrashFileManager::setDiagnosticLogsGeneratorAndCallback(ICrashDiagnosticLogsGenerator* generator,
                                                             std::function<void()> callback) {
    // The generator's callbacks hold a bare this, so they are cleared before the pointer is
    // dropped. The destructor relies on this path.
    if (!generator && diagnosticLogsGenerator_) {
        diagnosticLogsGenerator_->setCompletionCallback({});
        diagnosticLogsGenerator_->setErrorCallback({});
    }
    if (generator && callback) {
        generator->setCompletionCallback([this](const std::string& file) { diagnosticLogsComplete(file); });
        generator->setErrorCallback([this] { diagnosticLogsError(); });
    }
    diagnosticLogsCallback_ = std::move(callback);
    diagnosticLogsGenerator_ = generator;
}

void CrashFileManager::diagnosticLogsComplete(const std::string&) {
    // The map is renewed before the callback, because the callback may release a waiting upload
    // that looks up its diagnostic file at once.
    refreshDiagnosticList();
    if (diagnosticLogsCallback_) diagnosticLogsCallback_();
}

void CrashFileManager::diagnosticLogsError() {
    // A failure is reported through the same callback as success, so whoever waits for the
    // generation goes on without a new file.
    if (diagnosticLogsCallback_) diagnosticLogsCallback_();
}
