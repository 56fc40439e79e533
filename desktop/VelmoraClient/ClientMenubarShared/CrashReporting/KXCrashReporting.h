#pragma once
// The client's crash objects as its start-up makes them, and the approval
// flow with the crash report dialog that its owners run.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "common/CrashDumpReporting/CrashDumpReporting.h"
#include "desktop/CrashDumpReporting/CrashFileIOMac.h"
#include "desktop/CrashDumpReporting/FileArchiverZip.h"
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/CrashDiagnosticLogsGenerator.h"
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXCrashReportApprovalFlow.h"
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXLogCollector.h"

// Made by main(); null until then (tests set their own).
extern std::shared_ptr<CrashFileManager> gCrashFileManager_;
extern std::shared_ptr<CrashDumpReporting::BaseCrashDumpSender> gCrashDumpSender_;
extern std::shared_ptr<CrashDumpReporting::BunchCrashDumpSender> gBunchCrashDumpSender_;

// The crash-dump folder: the configuration option crashDumpFilesPath, else
// the per-user crash-dump folder.
std::string getMinidumpFilesPath();
// The option maxCrashDumpFilesCount (10 when absent).
unsigned getMaxCountOfCrashDumpFiles();
// What a client start does to the dumps before the approval flow: stops
// sending approved dumps, trims the pending ones to the configured maximum
// and adopts lost ones. Does nothing while the crash objects are missing.
void prepareCrashDumpsForClientStart();
// The crash objects main() owns, made in the start-up's order (file access,
// archiver, log copier, the store for the tag "client" in the globals, the
// sender and the batch sender) and let go in the reverse order. The crash
// handler comes last, over the store; main() makes it right after these.
namespace google_breakpad {
class ExceptionHandler;
}

class ClientCrashObjects {
public:
    // TAG names the program whose dumps the store keeps ("client", "menubar").
    explicit ClientCrashObjects(const std::string& tag = "client");
    ~ClientCrashObjects();
    ClientCrashObjects(const ClientCrashObjects&) = delete;
    ClientCrashObjects& operator=(const ClientCrashObjects&) = delete;

private:
    CrashFileIOMac fileIO_;
    FileArchiverZip archiver_;
    CrashLogsGenerator logsGenerator_{&fileIO_};
    // Made last, let go first: a crash is caught only while the store is there.
    std::unique_ptr<google_breakpad::ExceptionHandler> handler_;
};
