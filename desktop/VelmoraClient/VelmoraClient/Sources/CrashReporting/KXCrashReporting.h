#pragma once
// The client's crash objects as its start-up makes them, and the crash
// dialog its windows use.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "common/CrashDumpReporting/CrashDumpReporting.h"
#include "desktop/CrashDumpReporting/CrashDumpSender.h"
#include "desktop/CrashDumpReporting/CrashFileIOMac.h"
#include "desktop/CrashDumpReporting/FileArchiverZip.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/CrashReporting/CrashDiagnosticLogsGenerator.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/CrashReporting/KXLogCollector.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

// Made by main(); null until then (tests set their own).
extern std::shared_ptr<CrashFileManager> gCrashFileManager_;
extern std::shared_ptr<CrashDumpReporting::BaseCrashDumpSender> gCrashDumpSender_;
extern std::shared_ptr<CrashDumpReporting::BunchCrashDumpSender> gBunchCrashDumpSender_;

// The crash-dump folder: the configuration option crashDumpFilesPath, else
// the per-user crash-dump folder.
std::string getMinidumpFilesPath();
// The option maxCrashDumpFilesCount (10 when absent).
unsigned getMaxCountOfCrashDumpFiles();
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

class CrashDumpUIController;

class CrashDumpUIControllerDelegate {
public:
    virtual ~CrashDumpUIControllerDelegate() = default;
    virtual void userSubmittedCrashDumps(CrashDumpUIController&, bool rememberChoice) = 0;
    virtual void userCanceledCrashDumps(CrashDumpUIController&, bool rememberChoice) = 0;
};

// The crash dialog: a small window with the local page "CrashReportUI.html"
// (name, e-mail, comments, "remember", Send and Don't Send). The page posts
// its answer to the script message handler "crashReport".
class CrashDumpUIController : public platform::ui::WindowDelegate {
public:
    CrashDumpUIController();
    ~CrashDumpUIController() override;
    void setDelegate(CrashDumpUIControllerDelegate* delegate) { delegate_ = delegate; }
    void showWindow();
    platform::ui::Window* window() const { return window_.get(); }
    const std::shared_ptr<platform::ui::WebView>& webView() const { return webView_; }
    void close();
    void clearFields();
    const std::optional<std::string>& userName() const { return userName_; }
    const std::optional<std::string>& userEmail() const { return userEmail_; }
    const std::optional<std::string>& descriptionText() const { return description_; }
    // The page's answer (JSON text of the message).
    void pageAnswered(const std::string& json);

private:
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<platform::ui::WebView> webView_;
    CrashDumpUIControllerDelegate* delegate_ = nullptr;
    std::optional<std::string> userName_, userEmail_, description_;
};
