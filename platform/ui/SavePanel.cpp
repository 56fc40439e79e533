/*
 * Gives a save panel's answer to its completion through the main loop, and adds a missing
 * extension to a chosen path. hold() has to come before answer(), which otherwise drops the path.
 */
#include "platform/ui/SavePanel.h"

#include <cctype>

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"

namespace platform::ui {

namespace {
bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}
}  // namespace

void SavePanelAnswer::hold(SavePanel::Completion completion) {
    VELMORA_ASSERT_MAIN_THREAD("SavePanelAnswer");
    completion_ = std::make_shared<SavePanel::Completion>(std::move(completion));
}

void SavePanelAnswer::answer(std::optional<std::string> path) {
    VELMORA_ASSERT_MAIN_THREAD("SavePanelAnswer");
    if (!completion_ || answered_) return;
    // Set before posting, so a second answer() made before the loop runs the first posts nothing.
    answered_ = true;
    // The holder keeps the completion; the posted answer only borrows it.
    std::weak_ptr<SavePanel::Completion> weak = completion_;
    EventLoop::main().post([weak, path = std::move(path)] {
        const auto held = weak.lock();
        // The lock fails once the holder is destroyed or hold() has replaced the completion; the
        // answer is then dropped.
        if (!held || !*held) return;
        auto completion = std::move(*held);  // the panel, and with it HELD's owner, may go inside
        completion(path);
    });
}

std::string savePathWithExtension(const std::string& path, const std::vector<std::string>& allowedExtensions) {
    VELMORA_ASSERT_MAIN_THREAD("SavePanel");
    if (allowedExtensions.empty() || path.empty()) return path;
    // Case is ignored and the dot must match: with "zip" allowed, "a.ZIP" stays as it is, while
    // "a.tar" becomes "a.tar.zip".
    for (const auto& extension : allowedExtensions)
        if (endsWithIgnoringCase(path, "." + extension)) return path;
    return path + "." + allowedExtensions.front();
}

}  // namespace platform::ui
