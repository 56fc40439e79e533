#pragma once
// The client's crash objects as its start-up makes them, and the crash
// dialog and log collector its windows use, doing the least (the minidump
// writer, the uploads and the diagnostic script belong to the crash
// reporting proper).
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "common/CrashDumpReporting/CrashDumpReporting.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

// Made by main(); null until then (tests set their own).
extern std::shared_ptr<CrashFileManager> gCrashFileManager_;
extern std::shared_ptr<CrashDumpReporting::CrashDumpSender> gCrashDumpSender_;
extern std::shared_ptr<CrashDumpReporting::BunchCrashDumpSender> gBunchCrashDumpSender_;

// The crash-dump folder: the configuration option crashDumpFilesPath, else
// the per-user crash-dump folder.
std::string getMinidumpFilesPath();
// The option maxCrashDumpFilesCount (10 when absent).
unsigned getMaxCountOfCrashDumpFiles();
// Makes the store, the sender and the batch sender of the client (main's steps 2-5).
void makeClientCrashObjects();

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

class KXLogCollector;

class KXLogCollectorDelegate {
public:
    virtual ~KXLogCollectorDelegate() = default;
    virtual void logCollectorSavedLogsToFileAtPath(KXLogCollector&, const std::string& path) = 0;
    virtual void logCollectorFailedWithStatus(KXLogCollector&, int status) = 0;
};

// The log export. Without the bundle's diagnostic script (not shipped yet)
// it cannot start: startCollectingToFileAtPath() answers false.
class KXLogCollector {
public:
    explicit KXLogCollector(KXLogCollectorDelegate* delegate) : delegate_(delegate) {}
    bool startCollectingToFileAtPath(const std::string& path);
    void cancel() {}

private:
    KXLogCollectorDelegate* delegate_;
};
