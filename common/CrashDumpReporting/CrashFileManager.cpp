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

CrashFileManager::CrashFileManager(const std::string& tag, const std::string& dumpsPath, ICrashFileIO* fileIO,
                                   ICrashLogsGenerator* logsGenerator, IFileArchiver* fileArchiver)
    : _fileIO(fileIO), _companions(dumpsPath, fileIO, logsGenerator, fileArchiver), _dumpsPath(dumpsPath), _tag(tag) {}

CrashFileManager::~CrashFileManager() { setDiagnosticLogsGeneratorAndCallback(nullptr, {}); }

std::string CrashFileManager::getTimestampStr() { return std::to_string(static_cast<long long>(std::time(nullptr))); }

std::string CrashFileManager::path(const std::string& component) {
    return _fileIO->getPathFromComponents(_dumpsPath, component);
}

std::string CrashFileManager::path(const std::string& folder, const std::string& component) {
    return _fileIO->getPathFromComponents(path(folder), component);
}

// ---- Listing ----

void CrashFileManager::refreshDirList() {
    std::vector<std::string> names;
    // An unreadable folder keeps the last listing; a folder that is gone has no dumps.
    if (!_fileIO->getDirectoryList(_dumpsPath, names) && _fileIO->isItemExists(_dumpsPath)) return;
    std::unique_lock lock(_dumpsMutex);
    _dumps.clear();
    for (const auto& name : names) _dumps.emplace_back(name);
}

std::vector<CrashDump> CrashFileManager::dumpsCopy() {
    std::shared_lock lock(_dumpsMutex);
    return _dumps;
}

unsigned CrashFileManager::getCountOfDumpsWithState(CrashDump::CrashDumpFileState state) {
    refreshDirList();
    std::shared_lock lock(_dumpsMutex);
    return static_cast<unsigned>(
        std::count_if(_dumps.begin(), _dumps.end(), [&](const CrashDump& d) { return d.state == state; }));
}

bool CrashFileManager::getNextDumpIdWithState(CrashDump::CrashDumpFileState state, CrashDump& dump) {
    std::shared_lock lock(_dumpsMutex);
    const auto it = std::find_if(_dumps.begin(), _dumps.end(), [&](const CrashDump& d) { return d.state == state; });
    if (it == _dumps.end()) return false;
    dump = *it;
    return true;
}

std::vector<CrashDump> CrashFileManager::getDumpsWithState(CrashDump::CrashDumpFileState state) {
    std::vector<CrashDump> out;
    std::shared_lock lock(_dumpsMutex);
    for (const auto& dump : _dumps)
        if (dump.state == state) out.push_back(dump);
    return out;
}

bool CrashFileManager::getLastDumpIdWithState(CrashDump::CrashDumpFileState state, CrashDump& dump) {
    std::shared_lock lock(_dumpsMutex);
    const auto it = std::find_if(_dumps.rbegin(), _dumps.rend(), [&](const CrashDump& d) { return d.state == state; });
    if (it == _dumps.rend()) return false;
    dump = *it;
    return true;
}

bool CrashFileManager::getCrashDumpInfoById(const CrashDump& dump, CrashDumpInfo& info) {
    info.tag = dump.tag.empty() ? kDefaultTagName : dump.tag;
    const bool read = _fileIO->getFileCreationTime(path(dump.getTargetName()), info.creationTime);
    if (!read) info.creationTime = nowUtc();
    return read && !dump.tag.empty();
}

std::string CrashFileManager::getCrashDescriptionByDumpId(const CrashDump& dump) {
    return _companions.description(dump);
}

// ---- Adoption ----

bool CrashFileManager::handleMinidumpGeneric(const std::string& dumpDirectory, const std::string& minidumpId,
                                             const std::string& tag, CrashDump* adopted) {
    if (!CrashDump::isRawDumpId(minidumpId)) return false;
    const std::string source = _fileIO->getPathFromComponents(dumpDirectory, minidumpId + kFileSuffix[0]);
    const std::string name = getTimestampStr() + "-" + (tag.empty() ? kDefaultTagName : tag) + "-" +
                             withoutDashes(minidumpId) + kFileSuffix[CrashDump::Pending];
    if (adopted) *adopted = CrashDump(name);
    if (!_fileIO->moveFile(source, path(name))) return false;
    _fileIO->setFilePermissionsAccessAll(path(name));
    return true;
}

bool CrashFileManager::handleMinidump(const std::string& dumpDirectory, const std::string& minidumpId,
                                      const std::string& description) {
    CrashDump dump;
    if (!handleMinidumpGeneric(dumpDirectory, minidumpId, _tag, &dump)) return false;
    if (dump.getTargetName().empty()) return true;
    // The description comes first and is written whatever becomes of the log
    // copies: it is the report's account of the crash and costs a few bytes,
    // and copying long logs may not finish before the crashing process ends.
    const bool described = _companions.prepareDescription(dump, description);
    return _companions.prepareLogs(dump) && described;
}

unsigned CrashFileManager::handleLostMinidumps(unsigned maximum) {
    refreshDirList();
    unsigned adopted = 0;
    for (const auto& dump : dumpsCopy()) {
        if (adopted >= maximum) break;
        if (dump.state != CrashDump::RawMinidump) continue;
        pt::ptime created;
        if (!_fileIO->getFileCreationTime(path(dump.getTargetName()), created)) continue;
        if ((nowUtc() - created).total_seconds() <= _lostDumpAge) continue;
        if (handleMinidumpGeneric(_dumpsPath, dump.getID(), kMinidumpLostTagName)) ++adopted;
    }
    return adopted;
}

// ---- State changes ----

bool CrashFileManager::changeDumpState(CrashDump& dump, CrashDump::CrashDumpFileState state) {
    if (dump.state == CrashDump::Unknown || dump.state == state) return false;
    const std::string oldName = dump.getTargetName();
    const auto oldState = dump.state;
    dump.state = state;
    if (_fileIO->moveFile(_dumpsPath, oldName, dump.getTargetName())) return true;
    dump.state = oldState;
    return false;
}

bool CrashFileManager::changeDumpStateOnGroup(CrashDump::CrashDumpFileState from, CrashDump::CrashDumpFileState to) {
    refreshDirList();
    // The entries are edited: readers must not see them half-changed.
    std::unique_lock lock(_dumpsMutex);
    for (auto& dump : _dumps)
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
    if (!_fileIO->getFileCreationTime(path(removed.getTargetName()), created)) return true;
    // A diagnostic file stays while a remaining dump would still send it.
    std::set<std::string> used;
    for (const auto& dump : dumpsCopy()) {
        if (dump.fileName == removed.fileName || dump.state < CrashDump::RawMinidump || dump.state > CrashDump::Approved)
            continue;
        pt::ptime time;
        if (!_fileIO->getFileCreationTime(path(dump.getTargetName()), time)) continue;
        if (auto name = diagnosticFor(time)) used.insert(*name);
    }
    std::shared_lock lock(_diagnosticMutex);
    bool result = true;
    for (const auto& [time, name] : _diagnosticLogs) {
        if (time >= created) break;
        const std::string file = path(kDiagnosticLogsPath, name);
        if (!used.count(name) && _fileIO->isItemExists(file)) result = _fileIO->removeFile(file) && result;
    }
    return result;
}

bool CrashFileManager::removeCrashDumpById(const CrashDump& dump) {
    if (dump.state == CrashDump::Unknown) return false;
    const bool diagnostic = removeDiagnosticLogsUnusedBy(dump);
    const bool companions = _companions.removeAll(dump);
    if (!(diagnostic && companions)) return false;
    return _fileIO->removeFile(path(dump.getTargetName()));
}

void CrashFileManager::removeAllCrashDumpsWithState(CrashDump::CrashDumpFileState state) {
    refreshDirList();
    for (const auto& dump : dumpsCopy())
        if (dump.state == state) removeCrashDumpById(dump);
}

unsigned CrashFileManager::removeMostRecentPendingMinidumps(unsigned maximum) {
    refreshDirList();
    std::vector<std::pair<std::optional<pt::ptime>, CrashDump>> dumps;
    for (const auto& dump : dumpsCopy()) {
        if (dump.state != CrashDump::RawMinidump && dump.state != CrashDump::Pending) continue;
        pt::ptime time;
        const bool read = _fileIO->getFileCreationTime(path(dump.getTargetName()), time);
        dumps.emplace_back(read ? std::optional(time) : std::nullopt, dump);
    }
    if (maximum >= dumps.size()) return 0;
    // Newest first; unreadable times count as oldest, then by name: a strict order.
    std::sort(dumps.begin(), dumps.end(), [](const auto& a, const auto& b) {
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
    if (_keepSentCount < 0) return;
    const long long excess = static_cast<long long>(getCountOfDumpsWithState(CrashDump::Sended)) - _keepSentCount;
    const long long rounds = std::min<long long>(excess, _maxRemovePerCall);
    for (long long i = 0; i < rounds; ++i) {
        CrashDump dump;
        if (!getNextDumpIdWithState(CrashDump::Sended, dump)) break;
        removeCrashDumpById(dump);
        refreshDirList();
    }
}

// ---- Archives ----

std::vector<uint8_t> CrashFileManager::getCompressedDumpContentById(const CrashDump& dump) {
    return _companions.dumpArchive(dump);
}

std::vector<uint8_t> CrashFileManager::getCompressedLogsContentByDumpId(const CrashDump& dump) {
    return _companions.logsArchive(dump);
}

std::vector<uint8_t> CrashFileManager::getCompressedDiagnosticLogsContentByDumpId(const CrashDump& dump) {
    std::string name;
    if (!findDiagnosticLogForDumpId(dump, name)) return {};
    return _companions.readBytes(path(kDiagnosticLogsPath, name));
}

// ---- Diagnostic files ----

void CrashFileManager::refreshDiagnosticList() {
    std::unique_lock lock(_diagnosticMutex);
    std::vector<std::string> names;
    if (!_fileIO->getDirectoryList(path(kDiagnosticLogsPath), names)) return;
    std::map<pt::ptime, std::string> logs;
    for (const auto& name : names) {
        pt::ptime time;
        if (_fileIO->getFileCreationTime(path(kDiagnosticLogsPath, name), time)) logs.emplace(time, name);
    }
    _diagnosticLogs.swap(logs);
}

std::optional<std::string> CrashFileManager::diagnosticFor(const pt::ptime& created) {
    std::shared_lock lock(_diagnosticMutex);
    const auto it = _diagnosticLogs.lower_bound(created);
    if (it == _diagnosticLogs.end()) return std::nullopt;
    return it->second;
}

bool CrashFileManager::findDiagnosticLogForDumpId(const CrashDump& dump, std::string& name) {
    pt::ptime created;
    if (!_fileIO->getFileCreationTime(path(dump.getTargetName()), created)) return false;
    auto found = diagnosticFor(created);
    if (!found) return false;
    name = *found;
    return true;
}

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
        if (!_diagnosticLogsGenerator || !_fileIO->createDirectoryAccessAll(path(kDiagnosticLogsPath))) return false;
        return _diagnosticLogsGenerator->startGenerating(path(kDiagnosticLogsPath, getTimestampStr()));
    }
    if (!anyDump && _fileIO->isItemExists(path(kDiagnosticLogsPath)))
        _fileIO->removeDirectory(path(kDiagnosticLogsPath));
    return false;
}

void CrashFileManager::setDiagnosticLogsGeneratorAndCallback(ICrashDiagnosticLogsGenerator* generator,
                                                             std::function<void()> callback) {
    if (!generator && _diagnosticLogsGenerator) {
        _diagnosticLogsGenerator->setCompletionCallback({});
        _diagnosticLogsGenerator->setErrorCallback({});
    }
    if (generator && callback) {
        generator->setCompletionCallback([this](const std::string& file) { diagnosticLogsComplete(file); });
        generator->setErrorCallback([this] { diagnosticLogsError(); });
    }
    _diagnosticLogsCallback = std::move(callback);
    _diagnosticLogsGenerator = generator;
}

void CrashFileManager::diagnosticLogsComplete(const std::string&) {
    refreshDiagnosticList();
    if (_diagnosticLogsCallback) _diagnosticLogsCallback();
}

void CrashFileManager::diagnosticLogsError() {
    if (_diagnosticLogsCallback) _diagnosticLogsCallback();
}
