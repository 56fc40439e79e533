/*
 * Turns a key given as text or held in a file into one lower-case hex form. The file's text is
 * trimmed and then goes through the same check as the argument.
 */
#include "tools/common/PskArgument.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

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

platform::Expected<std::string> pskFromFile(const std::string& path) {
    constexpr std::streamsize kMaxBytes = 4096;
    std::error_code why;
    // A missing path falls through to the open below, whose errno tells the reason.
    if (std::filesystem::exists(path, why) && !std::filesystem::is_regular_file(path, why))
        return argumentError("--psk-file: " + path + " is not a key file (not a regular file)", kUnreadableFile);
    std::ifstream in(path, std::ios::binary);
    if (!in) return argumentError("--psk-file: cannot read " + path + ": " + std::strerror(errno), kUnreadableFile);
    // One byte more than the limit is asked for: a file of 4096 bytes gives 4096 and passes, a
    // larger one gives 4097 and is refused.
    std::string text(kMaxBytes + 1, '\0');
    in.read(text.data(), kMaxBytes + 1);
    text.resize(static_cast<size_t>(in.gcount()));
    // A short file sets the stream's eof and fail bits but not bad, so reaching the end is no
    // error here.
    if (in.bad() || text.size() > static_cast<size_t>(kMaxBytes))
        return argumentError("--psk-file: " + path + " is not a key file (unreadable or larger than 4 KiB)",
                             kUnreadableFile);
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    auto key = first == std::string::npos ? std::nullopt : pskFromArgument(text.substr(first, last - first + 1));
    if (!key) return argumentError("--psk-file: " + path + " must hold the key as hex text (pairs of 0-9, a-f)");
    return *key;
}

}  // namespace tools
