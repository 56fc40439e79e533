#pragma once
// The files that go with each dump of the crash-dump store, below its folder:
// the copies of the service's logs (logs/ID/ and their archive logs/ID.EXT),
// the description (description/ID), and the dump's upload archive with the
// copy it is made from (dumps/ID.EXT, dumps/ID.dmp). CrashFileManager owns one.
//
// Guarantees:
// - Holds no state of its own beyond its settings: any thread may call, as
//   the store's callers may; callers serialise their calls for one dump.
// - Every path is built from the dump's id below the store's folder.
// - An archive is made under a temporary name and takes its real name only
//   when the archiver succeeded, through the atomic writer
//   (platform::AtomicFile::publish: synced, renamed, its folder synced), so an
//   existing archive is always whole, also after a power loss.
// - A dump larger than kMaxCrashFileSize is never archived (a warning says
//   so); a description larger than that is not written.
// - Failure is a false or empty result; nothing throws. The archive calls
//   need an archiver (asserted).

#include <cstdint>
#include <string>
#include <vector>

#include "common/CrashDumpReporting/CrashDump.h"
#include "common/CrashDumpReporting/CrashInterfaces.h"

class CrashDumpCompanionFiles {
public:
    CrashDumpCompanionFiles(std::string dumpsPath, ICrashFileIO* fileIO, ICrashLogsGenerator* logsGenerator,
                            IFileArchiver* fileArchiver)
        : dumpsPath_(std::move(dumpsPath)),
          fileIO_(fileIO),
          logsGenerator_(logsGenerator),
          fileArchiver_(fileArchiver) {}

    // The log copies of DUMP, made by the logs generator.
    bool prepareLogs(const CrashDump& dump);
    bool prepareDescription(const CrashDump& dump, const std::string& description);
    // The description of DUMP, or kDefaultDescription when there is none.
    std::string description(const CrashDump& dump);

    // The bytes of the dump's archive, made first when missing; empty when it cannot be.
    std::vector<uint8_t> dumpArchive(const CrashDump& dump);
    // The bytes of the logs' archive, made first (and the folder removed) when missing.
    std::vector<uint8_t> logsArchive(const CrashDump& dump);
    // The bytes of FILE; empty when it cannot be read.
    std::vector<uint8_t> readBytes(const std::string& file);

    // Removes every companion file of DUMP that exists; true when all went.
    bool removeAll(const CrashDump& dump);

private:
    std::string path(const std::string& component);
    std::string path(const std::string& folder, const std::string& component);
    // "<id>.<the archiver's extension>" (zip without an archiver).
    std::string archiveName(const CrashDump& dump);
    bool compressDump(const CrashDump& dump);
    // Archives ITEM (a file, or a folder's contents) at TARGET through a temporary name.
    bool makeArchive(const std::string& item, bool folder, const std::string& target);
    bool removeIfExists(const std::string& item, bool directory);
    void log(const std::string& line);

    std::string dumpsPath_;
    ICrashFileIO* fileIO_;
    ICrashLogsGenerator* logsGenerator_;
    IFileArchiver* fileArchiver_;
};
