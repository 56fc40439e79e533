/*
 * Keeps the pages as an ordered list of names and views, and remembers the shown page by name.
 * Names stay unique because addPage() replaces the view of a known one. The order of adding
 * decides pageNames() and which page takes over when the shown one is removed.
 */
#include "platform/headless/HeadlessPageSwitcher.h"

#include <algorithm>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

void HeadlessPageSwitcher::addPage(const std::string& name, std::shared_ptr<View> page) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPageSwitcher");
    for (auto& entry : pages_)
        if (entry.first == name) {
            // The page keeps its place in the order, and stays shown if it was.
            entry.second = std::move(page);
            return;
        }
    pages_.emplace_back(name, std::move(page));
    if (visible_.empty()) visible_ = name;
}

void HeadlessPageSwitcher::removePage(const std::string& name) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPageSwitcher");
    std::erase_if(pages_, [&](const auto& entry) { return entry.first == name; });
    // With A, B and C added in that order and C shown, removing C shows A.
    if (visible_ == name) visible_ = pages_.empty() ? "" : pages_.front().first;
}

bool HeadlessPageSwitcher::showPage(const std::string& name, PageTransition transition) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPageSwitcher");
    // A page stored with a null view is refused like an unknown name, as page() answers null for
    // both.
    if (!page(name)) return false;
    visible_ = name;
    lastTransition_ = transition;
    return true;
}

std::vector<std::string> HeadlessPageSwitcher::pageNames() const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPageSwitcher");
    std::vector<std::string> names;
    for (const auto& entry : pages_) names.push_back(entry.first);
    return names;
}

std::shared_ptr<View> HeadlessPageSwitcher::page(const std::string& name) const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPageSwitcher");
    for (const auto& entry : pages_)
        if (entry.first == name) return entry.second;
    return nullptr;
}

}  // namespace platform::ui::headless
