#pragma once
// The four ways the crash-dump store reaches the outside: the file system,
// the copier of the service's logs, the maker of diagnostic files and the
// archiver. The programs hand the store one object of each and keep them
// alive longer than the store.
//
// Guarantees every implementation gives: nothing throws; failure is a false
// (or null) result and leaves what earlier steps did on disk. The file
// interface never follows a symbolic link when it reads, copies or removes,
// reads only regular files and bounds what it reads (kMaxCrashFileSize).
// Any thread may call, one call at a time per bound archiver.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The largest file the store reads into memory (a dump, an archive, a description).
inline constexpr uint32_t kMaxCrashFileSize = 512u * 1024 * 1024;

class ICrashFileIO {
public:
    // The names of every entry of FOLDER; false (NAMES untouched) when it cannot be read.
    virtual bool getDirectoryList(const std::string& folder, std::vector<std::string>& names) = 0;
    virtual bool isItemExists(const std::string& path) = 0;
    // Moves, replacing an existing target.
    virtual bool moveFile(const std::string& from, const std::string& to) = 0;
    virtual bool moveFile(const std::string& folder, const std::string& fromName, const std::string& toName) = 0;
    // Copies, replacing an existing target.
    virtual bool replaceFile(const std::string& from, const std::string& to) = 0;
    virtual bool removeFile(const std::string& path) = 0;
    virtual bool removeDirectory(const std::string& path) = 0;
    // The whole file in a buffer from malloc (the caller frees it).
    virtual bool readFile(const std::string& path, char*& data, uint32_t& size) = 0;
    virtual bool writeFile(const std::string& path, const char* data, uint32_t size) = 0;
    // Gives the file the mode of the store's files (owner only).
    virtual bool setFilePermissionsAccessAll(const std::string& path) = 0;
    virtual bool getFileCreationTime(const std::string& path, boost::posix_time::ptime& time) = 0;
    // The size in bytes of the regular file at PATH (a link is not followed).
    virtual bool getFileSize(const std::string& path, uint64_t& size) = 0;
    // Makes the folder (owner only); true also when it exists. The parent must exist.
    virtual bool createDirectoryAccessAll(const std::string& path) = 0;
    virtual std::string getPathFromComponents(const std::string& path, const std::string& component) = 0;

protected:
    ~ICrashFileIO() = default;
};

class ICrashLogsGenerator {
public:
    // Fills the existing FOLDER with the log files that go with a dump.
    virtual bool prepareMinidumpLogs(const std::string& folder) = 0;

protected:
    ~ICrashLogsGenerator() = default;
};

class ICrashDiagnosticLogsGenerator {
public:
    // Starts making a diagnostic file at PATH in the background; true also
    // when one is being made. The callbacks may come on another thread.
    virtual bool startGenerating(const std::string& path) = 0;
    virtual void cancelGenerating() = 0;
    virtual void setCompletionCallback(std::function<void(const std::string&)> callback) = 0;
    virtual void setErrorCallback(std::function<void()> callback) = 0;

protected:
    ~ICrashDiagnosticLogsGenerator() = default;
};

class IFileArchiver {
public:
    virtual ~IFileArchiver() = default;
    // A new archiver bound to a fresh archive at PATH (the caller deletes it), or null.
    virtual IFileArchiver* createArchive(const std::string& path) = 0;
    virtual bool addFile(const std::string& path) = 0;
    // Adds the folder's contents, with paths relative to the folder.
    virtual bool addDir(const std::string& path) = 0;
    virtual bool closeArchive() = 0;
    // The extension without its dot ("zip").
    virtual std::string getArchiveFileExtension() = 0;
};
