/*
 * Creates and tears down the process's crash store, sender and batch sender, and answers questions
 * about the dump folder and its limit. ClientCrashObjects fills the three globals in its
 * constructor, the store before the batch sender and the crash handler because both are built over
 * it, and empties them in its destructor. prepareCrashDumpsForClientStart works on the same
 * globals, so it has an effect only between those two moments.
 */
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXCrashReporting.h"

#include "desktop/CrashDumpReporting/CrashDumpSender.h"
#include "desktop/ExceptionHandling/ExceptionHandler.h"
#include "desktop/ExceptionHandling/ExceptionHandling.h"

#include <chrono>
#include <memory>

#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/Paths.h"

std::shared_ptr<CrashFileManager> gCrashFileManager_;
std::shared_ptr<CrashDumpReporting::BaseCrashDumpSender> gCrashDumpSender_;
std::shared_ptr<CrashDumpReporting::BunchCrashDumpSender> gBunchCrashDumpSender_;

std::string getMinidumpFilesPath() {
    VELMORA_ASSERT_MAIN_THREAD("KXCrashReporting");
    const std::string configured = KXPreferences::sharedPreferences()->crashDumpFilesPath();
    return configured.empty() ? platform::Paths::crashDumpDir() : configured;
}

unsigned getMaxCountOfCrashDumpFiles() {
    VELMORA_ASSERT_MAIN_THREAD("KXCrashReporting");
    return KXPreferences::sharedPreferences()->maxCountOfCrashDumps();
}

void prepareCrashDumpsForClientStart() {
    VELMORA_ASSERT_MAIN_THREAD("KXCrashReporting");
    if (!gBunchCrashDumpSender_ || !gCrashFileManager_) return;
    // Sending stops before pending dumps are removed, and lost dumps are adopted after the trim,
    // so the trim does not see them.
    gBunchCrashDumpSender_->StopSendingApprovedCrashDumps();
    gCrashFileManager_->removeMostRecentPendingMinidumps(getMaxCountOfCrashDumpFiles());
    gBunchCrashDumpSender_->HandleLostMinidumps();
}

ClientCrashObjects::ClientCrashObjects(const std::string& tag) {
    const std::string folder = getMinidumpFilesPath();
    // The folder has to exist before the handler below writes dumps into it; mode 0700 keeps it to
    // the owning user.
    platform::Paths::ensureDirectory(folder, 0700);
    // The store is given the addresses of three members, so it must not be used through a copied
    // pointer after this object is gone.
    gCrashFileManager_ = std::make_shared<CrashFileManager>(tag, folder, &fileIO_, &logsGenerator_, &archiver_);
    gCrashFileManager_->setKeepSentCount(0);
    gCrashFileManager_->setMaxRemovePerCall(10);
    auto* preferences = KXPreferences::sharedPreferences();
    gCrashDumpSender_ =
        std::make_shared<CrashDumpReporting::CrashDumpSender>(CrashDumpReporting::CrashDumpSender::Configuration{
            KXPreferences::crashUploadURL(), KXPreferences::hockeyAppName(), KXPreferences::bundleVersion(),
            std::chrono::seconds(static_cast<long long>(preferences->hockeyRequestTimeout()))});
    gBunchCrashDumpSender_ =
        std::make_shared<CrashDumpReporting::BunchCrashDumpSender>(gCrashDumpSender_, gCrashFileManager_);
    // The crash handler over the dump folder, handing each dump to the store.
    handler_ = std::make_unique<google_breakpad::ExceptionHandler>(
        folder, FilterCallback, &MinidumpCallback<CrashFileManager>, gCrashFileManager_.get(), true, nullptr);
}

ClientCrashObjects::~ClientCrashObjects() {
    // The handler holds a raw pointer to the store and goes first, then the batch sender that was
    // built on the two objects after it. The members lent to the store are destroyed after this
    // body.
    handler_.reset();
    gBunchCrashDumpSender_.reset();
    gCrashDumpSender_.reset();
    gCrashFileManager_.reset();
}
