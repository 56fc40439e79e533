/*
 * Gathers facts about a Linux machine from os-release, the machine id, the DMI product name and
 * the Bluetooth class directory. Paths pass through systemPath, which puts the settable root in
 * front, so one setting redirects all of them. Nothing is cached: a request reads its file again,
 * up to a size cap, and extracts what it needs. The getters return cleaned text, while
 * osReleaseField hands out the value uncleaned. Missing or unusable input ends in a fallback such
 * as "Linux", "unknown", -1 or false.
 */
#include "desktop/KorvexMacToolkit/SystemInfoHelper.h"

#include <dirent.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "common/ServiceCommon/hex_codec.h"

namespace {

constexpr size_t kMaxOsReleaseSize = 16 * 1024;
constexpr size_t kMaxSmallFileSize = 1024;
constexpr size_t kMaxFactLength = 256;

// Held only while the root is copied or replaced, not during file access.
std::mutex rootMutex;
std::string fileRoot;  // guarded by rootMutex

// TEXT without surrounding white space and without control characters,
// cut to kMaxFactLength bytes.
std::string cleaned(std::string_view text) {
    std::string out;
    for (char c : text) {
        // The cast matters where char is signed: bytes of 0x80 and above would otherwise compare
        // as negative and be dropped, losing non-ASCII text.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
        if (out.size() == kMaxFactLength) break;
    }
    // Control characters are already gone here, so only spaces are left to trim: a tab, "AB", a
    // space and a newline end up as "AB".
    size_t begin = out.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    return out.substr(begin, out.find_last_not_of(' ') - begin + 1);
}

// The value of KEY in os-release text: KEY=value, KEY="value" or KEY='value';
// unquoted, not cleaned.
std::optional<std::string> osReleaseValue(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // Requiring '=' right after the key keeps VERSION from matching a VERSION_ID line. The
        // length test comes first so that the index stays inside the line.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
        std::string_view value = line.substr(key.size() + 1);
        if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
        std::string out;
        char quote = 0;
        if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
            quote = value[0];
            value.remove_prefix(1);
        }
        for (size_t i = 0; i < value.size(); ++i) {
            if (quote != 0 && value[i] == quote) break;
            // A backslash escapes the next character only inside double quotes, so "a\"b" gives
            // a"b. In single quotes or unquoted text it is kept, as is one that ends the line.
            if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
            out.push_back(value[i]);
        }
        return out;
    }
    return std::nullopt;
}

// The cleaned value of KEY in os-release text.
std::optional<std::string> cleanedOsReleaseValue(std::string_view text, std::string_view key) {
    std::optional<std::string> value = osReleaseValue(text, key);
    if (!value) return std::nullopt;
    return cleaned(*value);
}

std::optional<std::string> osRelease() {
    // The second path is tried only when the first cannot be read; an empty first file still
    // counts as found.
    if (auto text = SystemInfoHelper::readSystemFile("/etc/os-release", kMaxOsReleaseSize)) return text;
    return SystemInfoHelper::readSystemFile("/usr/lib/os-release", kMaxOsReleaseSize);
}

// VERSION_ID's numeric parts; -1 for all when it does not start with a number.
std::array<int, 3> versionParts() {
    std::array<int, 3> parts{-1, -1, -1};
    std::optional<std::string> text = osRelease();
    std::optional<std::string> version = text ? cleanedOsReleaseValue(*text, "VERSION_ID") : std::nullopt;
    if (!version) return parts;
    const char* p = version->data();
    const char* end = p + version->size();
    // Reads up to three numbers separated by dots. "22.04" gives 22, then 4, and stops at the end
    // of the text with the third part still -1, which later becomes 0. "rolling" fails on the
    // first number, so all three stay -1.
    for (size_t i = 0; i < parts.size(); ++i) {
        int value = 0;
        auto [next, ec] = std::from_chars(p, end, value);
        // from_chars accepts a minus sign, so negative numbers have to be turned away separately.
        if (ec != std::errc() || value < 0) break;
        parts[i] = value;
        p = next;
        if (p == end || *p != '.') break;
        ++p;
    }
    if (parts[0] < 0) return {-1, -1, -1};
    for (int& part : parts) {
        if (part < 0) part = 0;
    }
    return parts;
}

}  // namespace

std::string SystemInfoHelper::systemPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(rootMutex);
    return fileRoot + path;
}

std::optional<std::string> SystemInfoHelper::readSystemFile(const std::string& path, size_t maxBytes) {
    // Non-blocking open: a FIFO in the file's place must not hang the caller.
    int fd = open(systemPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> result;
    // Only regular files are read; a FIFO or a directory may open successfully but yields no value
    // here.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string data(maxBytes, '\0');
        size_t got = 0;
        bool failed = false;
        // One read may return less than asked for, so the loop goes on to the end of the file or
        // the cap. Content beyond maxBytes is left out without an error.
        while (got < maxBytes) {
            ssize_t n = read(fd, data.data() + got, maxBytes - got);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                failed = true;
                break;
            }
            got += static_cast<size_t>(n);
        }
        // A read error discards what was already read, so callers don't mistake a partial file for
        // a whole one.
        if (!failed) {
            data.resize(got);
            result = std::move(data);
        }
    }
    close(fd);
    return result;
}

std::optional<std::string> SystemInfoHelper::osReleaseField(std::string_view key) {
    std::optional<std::string> text = osRelease();
    if (!text) return std::nullopt;
    return osReleaseValue(*text, key);
}

void SystemInfoHelper::setFileRootForTesting(const std::string& root) {
    std::lock_guard<std::mutex> lock(rootMutex);
    fileRoot = root;
}

std::string SystemInfoHelper::GetSystemInfo() { return GetOSVersion() + " " + GetMachineSerialNumber(); }

std::string SystemInfoHelper::GetOSVersion() {
    std::optional<std::string> text = osRelease();
    if (text) {
        std::optional<std::string> pretty = cleanedOsReleaseValue(*text, "PRETTY_NAME");
        // An empty PRETTY_NAME counts as missing. The next choice is NAME with VERSION_ID appended
        // when there is one, so NAME=Foo and VERSION_ID=12 give "Foo 12".
        if (pretty && !pretty->empty()) return *pretty;
        std::optional<std::string> name = cleanedOsReleaseValue(*text, "NAME");
        std::optional<std::string> version = cleanedOsReleaseValue(*text, "VERSION_ID");
        if (name && !name->empty()) return version && !version->empty() ? *name + " " + *version : *name;
    }
    return "Linux";
}

std::string SystemInfoHelper::GetMachineSerialNumber() {
    std::optional<std::string> text = readSystemFile("/etc/machine-id", kMaxSmallFileSize);
    std::string id = text ? cleaned(*text) : std::string();
    // cleaned() has already removed the file's trailing newline, so the length can be compared
    // with exactly 32. Upper-case digits are not accepted.
    bool valid = id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
    return valid ? applicationSpecificId(id) : "unknown";
}

std::string SystemInfoHelper::applicationSpecificId(const std::string& machineId) {
    // The machine id must not leave the machine as it is: it is hashed with
    // a keyed hash (the machine id as key, this product's fixed id as
    // message), as systemd does for application-specific ids.
    static constexpr unsigned char kApplicationId[16] = {0x6b, 0x3e, 0x91, 0x0c, 0x5f, 0xa2, 0x47, 0xd8,
                                                         0x8e, 0x13, 0xc4, 0x79, 0x2d, 0xb0, 0x65, 0xf1};
    std::vector<uint8_t> key = VelmoraServiceCommon::hex_decode(machineId);
    // 32 hex digits decode to 16 bytes; a key of another length gives no id.
    if (key.size() != 16) return "unknown";
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    const bool made = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), kApplicationId,
                           sizeof kApplicationId, digest.data(), &length) != nullptr;
    // Wipes the decoded machine id before either return below; unlike a plain memset, this call is
    // not optimized away.
    OPENSSL_cleanse(key.data(), key.size());
    if (!made || length < 16) return "unknown";
    // SHA-256 yields 32 bytes, of which the first 16 are kept, so the result has 32 hex digits
    // like the machine id itself.
    return VelmoraServiceCommon::hex_encode(digest.data(), 16);
}

std::string SystemInfoHelper::GetMachineModel() {
    std::optional<std::string> text = readSystemFile("/sys/class/dmi/id/product_name", kMaxSmallFileSize);
    std::string model = text ? cleaned(*text) : std::string();
    // An absent file and one with nothing left after cleaning are treated alike.
    return model.empty() ? "unknown" : model;
}

// These three each parse os-release anew. An unknown version gives -1 from all of them, while a
// version lacking only later parts gives 0 for those.
int SystemInfoHelper::getOSMajorVersion() { return versionParts()[0]; }
int SystemInfoHelper::getOSMinorVersion() { return versionParts()[1]; }
int SystemInfoHelper::getOSBugfixVersion() { return versionParts()[2]; }

// Support is judged by the presence of an adapter, not by the system version.
bool SystemInfoHelper::isBTLESupportByOS() { return isBTLEAvailable(); }

bool SystemInfoHelper::isBTLEAvailable() {
    DIR* dir = opendir(systemPath("/sys/class/bluetooth").c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        // Matches adapter entries such as "hci0" by prefix, which also passes over "." and "..".
        // The first match settles the answer.
        if (std::string_view(entry->d_name).substr(0, 3) == "hci") {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}
