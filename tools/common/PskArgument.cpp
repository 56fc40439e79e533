#include "tools/common/PskArgument.h"

#include <cctype>

namespace tools {

std::optional<std::string> pskFromArgument(const std::string& text) {
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    std::string key = text;
    for (char& c : key) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

}  // namespace tools
