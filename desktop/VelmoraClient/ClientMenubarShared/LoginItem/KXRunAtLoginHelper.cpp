#include "desktop/VelmoraClient/ClientMenubarShared/LoginItem/KXRunAtLoginHelper.h"

#include <filesystem>
#include <optional>

#include "desktop/KorvexMacToolkit/URLHelper.h"
#include "platform/session/Autostart.h"

namespace {

// The canonical program of URL (a file URL or an absolute path), when it
// names an existing file. File calls would end a path at a zero byte and act
// on another file: such a path names nothing.
std::optional<std::string> resolvedProgram(const std::string& url) {
    const auto path = url.rfind('/', 0) == 0 ? std::optional<std::string>(url) : URLHelper::filePathFromFileURL(url);
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(*path, ec);
    if (ec) return std::nullopt;
    return canonical.string();
}

std::optional<platform::Autostart::Entry> matchingEntry(const std::string& program) {
    for (auto& entry : platform::Autostart::resolvedEntries())
        if (entry.program == program) return entry;
    return std::nullopt;
}

}  // namespace

bool KXRunAtLoginHelper::willStartAtLogin(const std::string& url) {
    const auto program = resolvedProgram(url);
    return program && matchingEntry(*program).has_value();
}

void KXRunAtLoginHelper::setStartAtLogin(const std::string& url, bool enabled) {
    const auto program = resolvedProgram(url);
    if (!program) return;
    const auto match = matchingEntry(*program);
    // Nothing is reported: willStartAtLogin() reads what came of it.
    if (enabled && !match)
        (void)platform::Autostart::addEntry(*program, std::filesystem::path(*program).filename().string());
    else if (!enabled && match)
        (void)platform::Autostart::removeEntry(match->file);
}
