/*
 * Sets up crash capture and sending for one program, and runs the dialog that asks the user about
 * a report. ClientCrashObjects fills the three globals, then starts the handler that passes dumps
 * to the store; the batch sender is built on the single sender and that same store. The dialog
 * loads a local page whose JSON answer reaches pageAnswered(), which stores the typed fields and
 * then tells the delegate.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/CrashReporting/KXCrashReporting.h"

#include "desktop/ExceptionHandling/ExceptionHandler.h"
#include "desktop/ExceptionHandling/ExceptionHandling.h"

#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <memory>

#include "desktop/VelmoraClient/Sources/Logging/KXLog.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/Preferences/KXPreferences.h"
#include "platform/base/Paths.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

namespace {
// The reader throws past its nesting limit: such a text counts as unreadable.
bool parseBounded(Json::CharReader& reader, const std::string& json, Json::Value* out, std::string* errors) {
    try {
        return reader.parse(json.data(), json.data() + json.size(), out, errors);
    } catch (const std::exception&) {
        return false;
    }
}
}  // namespace


std::shared_ptr<CrashFileManager> gCrashFileManager_;
std::shared_ptr<CrashDumpReporting::BaseCrashDumpSender> gCrashDumpSender_;
std::shared_ptr<CrashDumpReporting::BunchCrashDumpSender> gBunchCrashDumpSender_;

std::string getMinidumpFilesPath() {
    const std::string configured = KXPreferences::sharedPreferences()->crashDumpFilesPath();
    return configured.empty() ? platform::Paths::crashDumpDir() : configured;
}

unsigned getMaxCountOfCrashDumpFiles() { return KXPreferences::sharedPreferences()->maxCountOfCrashDumps(); }

ClientCrashObjects::ClientCrashObjects(const std::string& tag) {
    const std::string folder = getMinidumpFilesPath();
    platform::Paths::ensureDirectory(folder, 0700);
    // The store gets plain pointers to this object's members, so a copy of the shared pointer must
    // not be used after this object is gone.
    gCrashFileManager_ = std::make_shared<CrashFileManager>(tag, folder, &fileIO_, &logsGenerator_, &archiver_);
    gCrashFileManager_->setKeepSentCount(0);
    gCrashFileManager_->setMaxRemovePerCall(10);
    gCrashFileManager_->setLogSink([](const std::string& line) { KXLogWithLevel(LogLevelWarning, line); });
    auto* preferences = KXPreferences::sharedPreferences();
    gCrashDumpSender_ = std::make_shared<CrashDumpReporting::CrashDumpSender>(CrashDumpReporting::CrashDumpSender::Configuration{
        KXPreferences::crashUploadURL(), KXPreferences::hockeyAppName(), KXPreferences::bundleVersion(),
        std::chrono::seconds(static_cast<long long>(preferences->hockeyRequestTimeout()))});
    gBunchCrashDumpSender_ =
        std::make_shared<CrashDumpReporting::BunchCrashDumpSender>(gCrashDumpSender_, gCrashFileManager_);
    // The crash handler over the dump folder, handing each dump to the store.
    handler_ = std::make_unique<google_breakpad::ExceptionHandler>(
        folder, FilterCallback, &MinidumpCallback<CrashFileManager>, gCrashFileManager_.get(), true, nullptr);
}

ClientCrashObjects::~ClientCrashObjects() {
    // As a member, the handler would otherwise go only after this body, when the store it points
    // to has already been released. The globals need explicit resets because they outlive this
    // object.
    handler_.reset();
    gBunchCrashDumpSender_.reset();
    gCrashDumpSender_.reset();
    gCrashFileManager_.reset();
}

CrashDumpUIController::CrashDumpUIController() {
    auto& backend = platform::ui::Backend::current();
    window_ = backend.createWindow({{0, 0, 460, 640}, platform::localized("Korvex Rodeduz crash report"), true, false});
    webView_ = backend.createWebView();
    webView_->addScriptMessageHandler("crashReport", [this](const std::string& json) { pageAnswered(json); });
    window_->setContentView(webView_);
    window_->setDelegate(this);
}

CrashDumpUIController::~CrashDumpUIController() {
    // Detached before closing, so that close() makes no delegate call into an object being
    // destroyed.
    window_->setDelegate(nullptr);
    if (!window_->isClosed()) window_->close();
}

void CrashDumpUIController::showWindow() {
    webView_->loadURL("file://" + platform::Paths::resourceDir() + "/pages/CrashReportUI.html");
    window_->makeKeyAndOrderFront();
}

void CrashDumpUIController::close() {
    if (!window_->isClosed()) window_->close();
}

void CrashDumpUIController::clearFields() { userName_.reset(), userEmail_.reset(), description_.reset(); }

// A refused message returns before any field is assigned, so the values of an earlier answer stay
// until clearFields() or the next accepted one.
void CrashDumpUIController::pageAnswered(const std::string& json) {
    Json::Value answer;
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 16;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // The size is tested first, so a text over 65536 bytes is never parsed. The object test must
    // come before the lookups by key, which JsonCpp does not allow on arrays, strings or numbers.
    if (json.size() > 64 * 1024 || !parseBounded(*reader, json, &answer, &errors) ||
        !answer.isObject())
        return;
    // A missing key, a value of another type and an empty string all give nothing: {"userName":
    // "", "userEmail": 5} leaves both fields unset.
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const Json::Value& v = answer[key];
        if (!v.isString() || v.asString().empty()) return std::nullopt;
        return v.asString();
    };
    userName_ = text("userName");
    userEmail_ = text("userEmail");
    description_ = text("description");
    // Only a JSON true counts; 1 or "true" is taken as false.
    const bool remember = answer["remember"].isBool() && answer["remember"].asBool();
    // The fields are already set here, so the delegate can read them from the controller during
    // its call. An action other than "send" or "cancel" keeps the fields but tells nobody.
    if (!delegate_) return;
    if (answer["action"] == "send")
        delegate_->userSubmittedCrashDumps(*this, remember);
    else if (answer["action"] == "cancel")
        delegate_->userCanceledCrashDumps(*this, remember);
}
