#pragma once
// The upload archives, made by the system's zip program.
//
// Guarantees:
// - zip runs with an argument array (platform::Process), never through a shell:
//   no name reaches a command line. Item names are passed as "./NAME" so that
//   none is read as an option; links are stored as links, never followed.
// - createArchive(PATH) removes an existing file at PATH; zip makes the
//   archive on the first addition. The store gives the archiver a temporary
//   name and renames the archive only after success.
// - add_file/add_dir block their caller until zip has ended; success is zip's
//   exit status 0. A zip that cannot be started is a failure.
// - The factory object (no archive bound) has no state; a bound object
//   belongs to one thread. Nothing throws.

#include <string>
#include <vector>

#include "common/CrashDumpReporting/BaseFileArchiver.h"

class FileArchiverZip : public BaseFileArchiver {
public:
    // The zip program ("/usr/bin/zip").
    static const char* kZipProgram;

    IFileArchiver* createArchive(const std::string& path) override;
    std::string getArchiveFileExtension() override { return "zip"; }

    // Runs PROGRAM with ARGUMENTS (argv[0] included) in FOLDER, its output
    // discarded; true when it exits with status 0.
    static bool runProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& folder);

protected:
    bool create_archive(const std::string& path) override;
    bool add_file(const std::string& path) override { return execZip(path, false); }
    bool add_dir(const std::string& path) override { return execZip(path, true); }
    bool close_archive() override { return true; }

private:
    bool execZip(const std::string& item, bool isFolder);
};
