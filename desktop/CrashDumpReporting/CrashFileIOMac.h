#pragma once
// The crash-dump store's file access on this system, and the log copier of
// the sync service's log folder.
//
// Guarantees:
// - Modes: folders are made 0700 and files 0600 (the dump folder is per
//   user); writes go through the atomic writer.
// - Outside names: the dump folder is shared with another program, so no
//   call follows a symbolic link at the path it is given: reads and copies
//   take only regular files (a FIFO or a device is refused without blocking),
//   removal deletes the link itself, never what it points to, and folders are
//   removed without following links inside them. Reads are bounded by
//   kMaxCrashFileSize.
// - Creation time: the file's birth time where the file system keeps one,
//   else its last status change, in whole seconds (UTC).
// - No state: any thread, nothing throws.

#include "common/CrashDumpReporting/BaseCrashLogsGenerator.h"
#include "common/CrashDumpReporting/CrashInterfaces.h"

class CrashFileIOMac : public ICrashFileIO {
public:
    bool getDirectoryList(const std::string& folder, std::vector<std::string>& names) override;
    bool isItemExists(const std::string& path) override;
    bool moveFile(const std::string& from, const std::string& to) override;
    bool moveFile(const std::string& folder, const std::string& fromName, const std::string& toName) override;
    bool replaceFile(const std::string& from, const std::string& to) override;
    bool removeFile(const std::string& path) override;
    bool removeDirectory(const std::string& path) override;
    bool readFile(const std::string& path, char*& data, uint32_t& size) override;
    bool writeFile(const std::string& path, const char* data, uint32_t size) override;
    bool setFilePermissionsAccessAll(const std::string& path) override;
    bool getFileCreationTime(const std::string& path, boost::posix_time::ptime& time) override;
    bool getFileSize(const std::string& path, uint64_t& size) override;
    bool createDirectoryAccessAll(const std::string& path) override;
    std::string getPathFromComponents(const std::string& path, const std::string& component) override;
};

// Copies this user's records of the two last-named files of the service's
// log folder next to a dump (the user is the process's real user).
class CrashLogsGenerator : public BaseCrashLogsGenerator {
public:
    // "/var/log/com.korvex.velmora.logs" below the machine root (VELMORA_ROOT in tests).
    static std::string logsPath();
    explicit CrashLogsGenerator(ICrashFileIO* fileIO);
    bool prepareMinidumpLogs(const std::string& folder) override { return copyLastLogs(logsPath(), folder); }
};
