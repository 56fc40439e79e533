#include "platform/ui/SavePanel.h"

#include <cctype>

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

std::string savePathWithExtension(const std::string& path, const std::vector<std::string>& allowedExtensions) {
    if (allowedExtensions.empty() || path.empty()) return path;
    for (const auto& extension : allowedExtensions)
        if (endsWithIgnoringCase(path, "." + extension)) return path;
    return path + "." + allowedExtensions.front();
}

}  // namespace platform::ui
