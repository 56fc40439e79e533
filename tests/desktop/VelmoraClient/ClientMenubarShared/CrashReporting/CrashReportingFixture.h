#pragma once
// The crash reporting of a program as a test on the headless back end needs
// it: the headless back end installed, and the three process-wide objects
// (gCrashFileManager_, gCrashDumpSender_, gBunchCrashDumpSender_) over the
// test's own dump folder, as the programs make them. uninstall() lets go of
// them and then of the back end, after a pass of the main loop, so nothing
// the loop still holds outlives them. And the crash-report service's
// stand-in as the dump sender's peer, with certificates made once for the
// test program. Main thread only.

#include <memory>
#include <string>

#include "desktop/CrashDumpReporting/CrashDumpSender.h"
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXCrashReporting.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/headless/HeadlessBackend.h"
#include "tests/support/crash/SenderPeer.h"

namespace crashtest {

class CrashReportingFixture {
public:
    platform::ui::headless::HeadlessBackend& installBackend() {
        VELMORA_ASSERT_MAIN_THREAD("CrashReportingFixture");
        auto made = std::make_unique<platform::ui::headless::HeadlessBackend>();
        backend = made.get();
        platform::ui::Backend::install(std::move(made));
        return *backend;
    }
    // The store of PROGRAM's dumps in FOLDER (nothing sent kept, at most ten
    // removed at a time) and the batch sender over SENDER.
    void install(const std::string& program, const std::string& folder,
                 std::shared_ptr<CrashDumpReporting::BaseCrashDumpSender> sender) {
        VELMORA_ASSERT_MAIN_THREAD("CrashReportingFixture");
        gCrashFileManager_ = std::make_shared<CrashFileManager>(program, folder, &fileIO, &logs, &archiver);
        gCrashFileManager_->setKeepSentCount(0);
        gCrashFileManager_->setMaxRemovePerCall(10);
        gCrashDumpSender_ = std::move(sender);
        gBunchCrashDumpSender_ =
            std::make_shared<CrashDumpReporting::BunchCrashDumpSender>(gCrashDumpSender_, gCrashFileManager_);
    }
    void uninstall() {
        VELMORA_ASSERT_MAIN_THREAD("CrashReportingFixture");
        platform::EventLoop::main().drain();
        gBunchCrashDumpSender_.reset();
        gCrashDumpSender_.reset();
        gCrashFileManager_.reset();
        platform::ui::Backend::install(nullptr);
        backend = nullptr;
    }

    // Starts SERVICE for the upload address; false when it did not start.
    static bool startService(testsupport::crash::CrashReportServiceStandIn& service) {
        VELMORA_ASSERT_MAIN_THREAD("CrashReportingFixture");
        static const std::string certificates = testsupport::crash::certificatesFor(KXPreferences::crashUploadURL());
        return !certificates.empty() && testsupport::crash::startForSender(service, certificates);
    }

    platform::ui::headless::HeadlessBackend* backend = nullptr;
    CrashFileIOMac fileIO;
    CrashLogsGenerator logs{&fileIO};
    FileArchiverZip archiver;
};

}  // namespace crashtest
