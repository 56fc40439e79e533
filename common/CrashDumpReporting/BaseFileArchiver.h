#pragma once
// The archiver's portable half: an archiver is either a factory (no archive
// bound) or bound to one archive by createArchive; additions and closing on
// an unbound archiver answer false. One thread at a time per object.

#include <string>

#include "common/CrashDumpReporting/CrashInterfaces.h"

class BaseFileArchiver : public IFileArchiver {
public:
    ~BaseFileArchiver() override = default;
    IFileArchiver* createArchive(const std::string& path) override = 0;
    bool addFile(const std::string& path) override { return opened_ && add_file(path); }
    bool addDir(const std::string& path) override { return opened_ && add_dir(path); }
    bool closeArchive() override { return opened_ && close_archive(); }
    std::string getArchiveFileExtension() override = 0;

protected:
    virtual bool create_archive(const std::string& path) = 0;
    virtual bool add_file(const std::string& path) = 0;
    virtual bool add_dir(const std::string& path) = 0;
    virtual bool close_archive() = 0;

    std::string archivePath_;
    bool opened_ = false;
};
