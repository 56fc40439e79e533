/*
 * Creates, reads back and removes the files that accompany a dump: log copies, description and
 * upload archives. dumpArchive (through compressDump) and logsArchive reuse an archive that
 * exists, otherwise have makeArchive build one, and then load it with readBytes. Paths depend on
 * the dump's id and not on its state suffix, so they stay the same while a dump goes from pending
 * to approved to sent. Disk access goes through fileIO_, except the final publishing of an
 * archive.
 */
#include "common/CrashDumpReporting/CrashDumpCompanionFiles.h"

#include <cassert>
#include <cstdlib>
#include <memory>

#include "common/Logging/KXLog.h"
#include "platform/base/AtomicFile.h"

namespace {
// The store's files are the user's alone.
constexpr mode_t kArchiveMode = 0600;
}  // namespace

std::string CrashDumpCompanionFiles::path(const std::string& component) {
    return fileIO_->getPathFromComponents(dumpsPath_, component);
}

std::string CrashDumpCompanionFiles::path(const std::string& folder, const std::string& component) {
    return fileIO_->getPathFromComponents(path(folder), component);
}

void CrashDumpCompanionFiles::log(const std::string& line) {
    // A warning of the service channel, one line each, as the store's own.
    KXLogWithLevel(LogLevelWarning, "[CrashFileManager] " + line);
}

// The dot is added here, so the archiver must give its extension without one. The fallback lets
// removeAll form a name when there is no archiver.
std::string CrashDumpCompanionFiles::archiveName(const CrashDump& dump) {
    return dump.getID() + "." + (fileArchiver_ ? fileArchiver_->getArchiveFileExtension() : "zip");
}

// ---- Logs and description ----

bool CrashDumpCompanionFiles::prepareLogs(const CrashDump& dump) {
    // The shared parent comes before the dump's own folder, and the generator runs only when both
    // calls succeeded. Having no generator counts as failure.
    const bool folder = fileIO_->createDirectoryAccessAll(path(kLogsPath));
    const bool own = fileIO_->createDirectoryAccessAll(path(kLogsPath, dump.getID()));
    return folder && own && logsGenerator_ && logsGenerator_->prepareMinidumpLogs(path(kLogsPath, dump.getID()));
}

bool CrashDumpCompanionFiles::prepareDescription(const CrashDump& dump, const std::string& description) {
    // The limit is tested before the size is narrowed to 32 bits for writeFile; a description of
    // exactly the limit is accepted.
    if (description.size() > kMaxCrashFileSize) return false;
    return fileIO_->createDirectoryAccessAll(path(kDescriptionPath)) &&
           fileIO_->writeFile(path(kDescriptionPath, dump.getID()), description.data(),
                              static_cast<uint32_t>(description.size()));
}

std::string CrashDumpCompanionFiles::description(const CrashDump& dump) {
    const auto bytes = readBytes(path(kDescriptionPath, dump.getID()));
    // An empty file and an unreadable one look the same here, and both give the default text.
    if (bytes.empty()) return kDefaultDescription;
    return std::string(bytes.begin(), bytes.end());
}

// ---- Archives ----

std::vector<uint8_t> CrashDumpCompanionFiles::readBytes(const std::string& file) {
    char* data = nullptr;
    uint32_t size = 0;
    if (!fileIO_->readFile(file, data, size)) return {};
    std::vector<uint8_t> bytes(data, data + size);
    // readFile hands over a buffer that the caller must release with free, hence the copy into a
    // vector first.
    std::free(data);
    return bytes;
}

bool CrashDumpCompanionFiles::makeArchive(const std::string& item, bool folder, const std::string& target) {
    assert(fileArchiver_ && "_fileArchiver");
    // Where asserts are compiled out, a missing archiver ends here as an ordinary failure.
    if (!fileArchiver_) return false;
    // The archiver writes a partial file; the archive takes its name only when
    // it is whole, through the one atomic writer (synced, renamed, folder synced).
    const std::string ext = fileArchiver_->getArchiveFileExtension();
    // TARGET must end with the archiver's extension, which is cut off and put back: logs/ID.zip
    // becomes logs/ID.partial.zip. The temporary file thus lies in the target's own folder, where
    // a rename can put it in place.
    const std::string temporary = target.substr(0, target.size() - ext.size()) + "partial." + ext;
    std::unique_ptr<IFileArchiver> archive(fileArchiver_->createArchive(temporary));
    // The steps stop at the first failure, so an archive whose addition failed is not closed
    // explicitly.
    const bool made = archive && (folder ? archive->addDir(item) : archive->addFile(item)) && archive->closeArchive();
    // The bound archiver is destroyed before its file is renamed or removed.
    archive.reset();
    if (made && platform::AtomicFile::publish(temporary, target, {.mode = kArchiveMode})) return true;
    // Reached when archiving or publishing failed; a leftover partial file is removed so that it
    // does not linger beside the real archives.
    if (fileIO_->isItemExists(temporary)) fileIO_->removeFile(temporary);
    return false;
}

bool CrashDumpCompanionFiles::compressDump(const CrashDump& dump) {
    assert(fileArchiver_ && "_fileArchiver");
    if (!fileArchiver_ || dump.state == CrashDump::Unknown) return false;
    const std::string id = dump.getID();
    const std::string archive = path(kCompressedDumpsPath, archiveName(dump));
    // An existing archive is enough, and the dump file itself is then not looked at.
    if (fileIO_->isItemExists(archive)) return true;
    uint64_t size = 0;
    if (!fileIO_->getFileSize(path(dump.getTargetName()), size)) return false;
    // Checked before the copy is made, so an oversized dump costs no further disk space.
    if (size > kMaxCrashFileSize) {
        log("Dump " + dump.getID() + " is " + std::to_string(size) + " bytes, more than the " +
            std::to_string(kMaxCrashFileSize) + " a report may carry: it is not uploaded");
        return false;
    }
    // The copy has the raw suffix whatever the dump's state, so the archiver is given ID.dmp and
    // not, say, ID.a. It stays after archiving until removeAll takes it.
    const std::string copy = path(kCompressedDumpsPath, id + kFileSuffix[0]);
    return fileIO_->createDirectoryAccessAll(path(kCompressedDumpsPath)) &&
           fileIO_->replaceFile(path(dump.getTargetName()), copy) && makeArchive(copy, false, archive);
}

std::vector<uint8_t> CrashDumpCompanionFiles::dumpArchive(const CrashDump& dump) {
    if (!compressDump(dump)) return {};
    auto bytes = readBytes(path(kCompressedDumpsPath, archiveName(dump)));
    // Covers an archive that exists but yields no bytes. When compressDump fails, only the size
    // limit leaves a message.
    if (bytes.empty()) log("The archive of dump " + dump.getID() + " cannot be read: it is not uploaded");
    return bytes;
}

std::vector<uint8_t> CrashDumpCompanionFiles::logsArchive(const CrashDump& dump) {
    assert(fileArchiver_ && "_fileArchiver");
    if (!fileArchiver_ || dump.state == CrashDump::Unknown) return {};
    const std::string folder = path(kLogsPath, dump.getID());
    const std::string archive = path(kLogsPath, archiveName(dump));
    // Archiving is needed only when the folder is there and the archive is not. With neither
    // present the next test returns empty, which callers cannot tell from a failure.
    if (!fileIO_->isItemExists(archive) && fileIO_->isItemExists(folder) && !makeArchive(folder, true, archive))
        return {};
    if (!fileIO_->isItemExists(archive)) return {};
    // The folder goes only once the archive exists. This also clears a folder left over from an
    // earlier call that ended between the two steps; a failed removal does not affect the result.
    if (fileIO_->isItemExists(folder)) fileIO_->removeDirectory(folder);
    return readBytes(archive);
}

// ---- Removal ----

bool CrashDumpCompanionFiles::removeIfExists(const std::string& item, bool directory) {
    // A missing item counts as removed, so removeAll can be repeated after a partial failure.
    if (!fileIO_->isItemExists(item)) return true;
    return directory ? fileIO_->removeDirectory(item) : fileIO_->removeFile(item);
}

bool CrashDumpCompanionFiles::removeAll(const CrashDump& dump) {
    // Each removal runs before its result is combined: the call stands left of &&, the earlier
    // result right. Swapping them would skip the second removal once the first had failed.
    const bool logsFolder = removeIfExists(path(kLogsPath, dump.getID()), true);
    const bool logs = removeIfExists(path(kLogsPath, archiveName(dump)), false) && logsFolder;
    const bool copy = removeIfExists(path(kCompressedDumpsPath, dump.getID() + kFileSuffix[0]), false);
    const bool compressed = removeIfExists(path(kCompressedDumpsPath, archiveName(dump)), false) && copy;
    const bool description = removeIfExists(path(kDescriptionPath, dump.getID()), false);
    return logs && compressed && description;
}
