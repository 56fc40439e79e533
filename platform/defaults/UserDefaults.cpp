#include "platform/defaults/UserDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string_view>
#include <pugixml.hpp>

#include "common/ClientCommon/Formats/PropertyListElement.h"
#include "common/ClientCommon/Formats/XmlText.h"

#include "platform/base/AtomicFile.h"
#include "platform/base/FileLock.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"

namespace platform {
namespace {

constexpr unsigned kParseFlags = (pugi::parse_default | pugi::parse_ws_pcdata_single) & ~pugi::parse_eol;

Error errnoError(int code, const std::string& what, const std::string& path) {
    return Error{UserDefaults::kErrorDomain, code, what + " " + path + ": " + std::strerror(errno)};
}

// True when TEXT is UTF-8 that an XML 1.0 document can carry.
bool isXmlText(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++i;
            continue;
        }
        int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (len == 0 || c > 0xF4 || i + len > n) return false;
        uint32_t cp = c & (0x3F >> (len - 1));
        for (int k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
            return false;
        i += len;
    }
    return true;
}

// Whether KEY and every text of VALUE are XML-safe UTF-8.
bool isStorable(const std::string& key, const std::optional<UserDefaults::Value>& value) {
    bool textOk = isXmlText(key);
    if (value) {
        if (const auto* s = std::get_if<std::string>(&*value)) textOk = textOk && isXmlText(*s);
        if (const auto* a = std::get_if<UserDefaults::StringArray>(&*value))
            for (const std::string& item : *a) textOk = textOk && isXmlText(item);
    }
    return textOk;
}

Error badText() {
    return Error{UserDefaults::kErrorDomain, UserDefaults::kBadText, "key or text is not XML-safe UTF-8"};
}

// The text of an element made only of text and CDATA; empty when it has
// element children.
// The typed value of NODE as the property-list reader reads it; anything else
// is kept as it was written.
UserDefaults::Value valueOf(const pugi::xml_node& node) {
    auto value = KX::PropertyList::valueOfElement(node);
    if (value) {
        if (const bool* flag = value->boolean()) return *flag;
        if (const int64_t* number = value->integer()) return *number;
        if (const std::string* text = value->string()) return *text;
        if (const KX::PropertyList::Array* array = value->array()) {
            UserDefaults::StringArray items;
            for (const KX::PropertyList::Value& item : *array) {
                if (!item.string()) return UserDefaults::Raw{KX::rawXmlOf(node)};
                items.push_back(*item.string());
            }
            return items;
        }
    }
    return UserDefaults::Raw{KX::rawXmlOf(node)};
}

// Parses a whole property list into OUT; false when it is not one.
bool parsePlist(const std::string& data, std::map<std::string, UserDefaults::Value>& out) {
    out.clear();
    pugi::xml_document doc;
    if (!doc.load_buffer(data.data(), data.size(), kParseFlags)) return false;
    const pugi::xml_node plist = doc.document_element();
    if (std::string_view(plist.name()) != "plist") return false;
    pugi::xml_node dict;
    for (const pugi::xml_node& child : plist.children()) {
        if (child.type() != pugi::node_element) continue;
        if (dict || std::string_view(child.name()) != "dict") return false;
        dict = child;
    }
    if (!dict) return false;
    std::optional<std::string> key;
    for (const pugi::xml_node& child : dict.children()) {
        if (child.type() != pugi::node_element) continue;
        if (!key) {
            if (std::string_view(child.name()) != "key" || !(key = KX::PropertyList::textOfElement(child)))
                return false;
            continue;
        }
        if (std::string_view(child.name()) == "key") return false;
        out[*key] = valueOf(child);  // a repeated key: the last one counts
        key.reset();
    }
    return !key;
}

// The property-list text of CONTENT.
std::string serialise(const std::map<std::string, UserDefaults::Value>& content) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    doc.append_child(pugi::node_doctype)
        .set_value("plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"");
    auto plist = doc.append_child("plist");
    plist.append_attribute("version") = "1.0";
    auto dict = plist.append_child("dict");
    for (const auto& [key, value] : content) {
        dict.append_child("key").text().set(key.c_str());
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, bool>) {
                    dict.append_child(v ? "true" : "false");
                } else if constexpr (std::is_same_v<T, int64_t>) {
                    dict.append_child("integer").text().set(std::to_string(v).c_str());
                } else if constexpr (std::is_same_v<T, std::string>) {
                    dict.append_child("string").text().set(v.c_str());
                } else if constexpr (std::is_same_v<T, UserDefaults::StringArray>) {
                    auto array = dict.append_child("array");
                    for (const std::string& item : v) array.append_child("string").text().set(item.c_str());
                } else {
                    // Kept as read; it parsed once, so it parses again.
                    if (dict.append_buffer(v.xml.data(), v.xml.size(), kParseFlags).status != pugi::status_ok)
                        dict.append_child("string");
                }
            },
            value);
    }
    KX::XmlStringSink sink;
    // The declaration node above, with its encoding, replaces pugixml's own.
    doc.save(sink, "\t", pugi::format_indent | pugi::format_no_declaration);
    return std::move(sink.text);
}

// Whether DATA begins as markup does (after a byte-order mark and white
// space), or with a zero byte (what a crash leaves of a file whose blocks
// never reached the disk): a damaged property list rather than someone
// else's file.
bool looksLikeMarkup(std::string_view data) {
    if (data.empty() || data.front() == '\0') return true;
    if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
    const std::size_t start = data.find_first_not_of(" \t\r\n");
    return start == std::string_view::npos || data[start] == '<';
}

// The error of a PATH that is there but is no file (a folder, a FIFO), or,
// unless the file is the program's own (OWNFILE), a file that does not even
// begin as a property list: it is left as it is, and no lock file is made
// beside it. (Files are replaced whole, so a look without the lock sees one
// version or the other.)
std::optional<Error> notSettings(const std::string& path, bool ownFile) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode))
        return Error{UserDefaults::kErrorDomain, UserDefaults::kNotSettings,
                     path + " is not a file: it is left as it is"};
    if (ownFile) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;  // the locked read says why
    char start[256];
    const ssize_t got = ::read(fd, start, sizeof start);
    ::close(fd);
    if (got <= 0 || looksLikeMarkup(std::string_view(start, static_cast<std::size_t>(got)))) return std::nullopt;
    return Error{UserDefaults::kErrorDomain, UserDefaults::kNotSettings,
                 path + " is not a property list: it is left as it is"};
}

// Renames PATH aside to a name not yet taken; answers the new name. A
// symbolic link stays: the file it leads to is what is set aside.
Expected<std::string> keepAside(const std::string& link) {
    const auto path = AtomicFile::finalTarget(link);
    if (!path) return path.error();
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    return AtomicFile::moveAside(*path, *path + ".damaged-" + stamp);
}

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

// The domain's lock: beside the file a write replaces, also through a
// symbolic link, in the user's own folder (see FileLock for the rules that
// keep it the user's own).
Expected<FileLock> lockDomain(const std::string& path) {
    FileLock::Options options;
    options.folderMode = 0700;
    return FileLock::acquireFor(path, options);
}

std::shared_ptr<UserDefaults> UserDefaults::forDomain(const std::string& domain) {
    const std::string path = Paths::userDefaultsPath(domain);
    std::lock_guard<std::mutex> lock(registryMutex());
    static std::map<std::string, std::shared_ptr<UserDefaults>> domains;
    auto& slot = domains[domain];
    if (!slot) slot = ownFileAtPath(path);
    return slot;
}

std::shared_ptr<UserDefaults> UserDefaults::atPath(const std::string& path) {
    std::shared_ptr<UserDefaults> defaults(new UserDefaults(path, false));
    defaults->synchronize();
    return defaults;
}

std::shared_ptr<UserDefaults> UserDefaults::ownFileAtPath(const std::string& path) {
    std::shared_ptr<UserDefaults> defaults(new UserDefaults(path, true));
    defaults->synchronize();
    return defaults;
}

UserDefaults::UserDefaults(std::string path, bool ownFile) : path_(std::move(path)), ownFile_(ownFile) {}
UserDefaults::~UserDefaults() = default;

bool UserDefaults::readFileLocked(Content& out, Error& error) {
    out.clear();
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        error = errnoError(kReadFailed, "cannot open", path_);
        return false;
    }
    struct stat st {};
    bool damaged = false;
    std::string data;
    if (fstat(fd, &st) != 0) {
        error = errnoError(kReadFailed, "cannot inspect", path_);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        // A folder, a FIFO, a device (made since it was looked at): never ours to move.
        ::close(fd);
        error = Error{kErrorDomain, kNotSettings, path_ + " is not a file: it is left as it is"};
        return false;
    }
    {
        // The file may grow while read: never take more than the bound and one byte.
        char chunk[65536];
        std::size_t got = 0;
        while (got <= kMaxFileSize) {
            const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, kMaxFileSize + 1 - got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errnoError(kReadFailed, "cannot read", path_);
                ::close(fd);
                return false;
            }
            if (n == 0) break;
            data.append(chunk, static_cast<std::size_t>(n));
            got += static_cast<std::size_t>(n);
        }
        // An empty file holds nothing worth keeping: it reads as an empty domain.
        damaged = got > kMaxFileSize || (got > 0 && !parsePlist(data, out));
    }
    ::close(fd);
    if (!damaged) return true;
    out.clear();
    if (!ownFile_ && !looksLikeMarkup(data)) {
        error = Error{kErrorDomain, kNotSettings, path_ + " is not a property list: it is left as it is"};
        return false;
    }
    const auto aside = keepAside(path_);
    if (!aside) {
        // Left in place: writes must not replace it either.
        error = Error{kErrorDomain, kReadFailed, "damaged property list left in place: " + aside.error().message};
        systemLogf(SystemLogPriority::Error, "[UserDefaults] %s", error.message.c_str());
        return false;
    }
    systemLogf(SystemLogPriority::Warning, "[UserDefaults] %s is not a readable property list; kept as %s",
               path_.c_str(), aside->c_str());
    setAsidePath_ = *aside;
    return true;
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (auto error = notSettings(path_, ownFile_)) {
        lastError_ = std::move(error);
        return false;
    }
    // No file (nor a link's target) is an empty domain: nothing is made for
    // it, neither its folder nor its lock, until a write; a folder where the
    // write could take no lock is refused now all the same.
    if (::access(path_.c_str(), F_OK) != 0 && errno == ENOENT) {
        if (const auto safe = FileLock::checkFolderFor(path_); !safe) {
            lastError_ = Error{kErrorDomain, kLockFailed, safe.error().message};
            return false;
        }
        values_.clear();
        return true;
    }
    const auto lock = lockDomain(path_);
    if (!lock) {
        lastError_ = Error{kErrorDomain, kLockFailed, lock.error().message};
        return false;
    }
    Error error;
    Content content;
    if (!readFileLocked(content, error)) {
        lastError_ = error;
        return false;
    }
    values_ = std::move(content);
    return true;
}

bool UserDefaults::write(const std::string& key, std::optional<Value> value) {
    // Refused before the file is looked at.
    if (!isStorable(key, value)) {
        std::lock_guard<std::mutex> guard(mutex_);
        lastError_ = badText();
        return false;
    }
    return writeChange(
        key, [&value](const std::optional<Value>&) { return value; }, true);
}

bool UserDefaults::update(const std::string& key, const Change& change) { return writeChange(key, change, false); }

bool UserDefaults::writeChange(const std::string& key, const Change& change, bool writeUnchanged) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto fail = [&](Error error) {
        lastError_ = std::move(error);
        return false;
    };
    if (!isXmlText(key)) return fail(badText());
    if (auto refused = notSettings(path_, ownFile_)) return fail(std::move(*refused));
    const auto lock = lockDomain(path_);
    if (!lock) return fail(Error{kErrorDomain, kLockFailed, lock.error().message});
    Error error;
    Content content;
    if (!readFileLocked(content, error)) return fail(error);
    std::optional<Value> old;
    if (const auto it = content.find(key); it != content.end()) old = it->second;
    std::optional<Value> value = change(old);
    if (!isStorable(key, value)) return fail(badText());
    if (value == old && (!writeUnchanged || !value)) {
        values_ = std::move(content);
        return true;
    }
    if (value)
        content[key] = std::move(*value);
    else
        content.erase(key);

    const std::string data = serialise(content);
    // A file larger than reads accept would be kept aside as damaged on the
    // next read, taking every other key with it: such a change is refused.
    if (data.size() > kMaxFileSize)
        return fail(Error{kErrorDomain, kTooLarge,
                          "the domain would grow past " + std::to_string(kMaxFileSize) + " bytes: " + path_});
    AtomicFile::Options options;
    options.mode = 0600;
    options.clearLeftovers = true;
    options.followLinks = true;
    if (auto written = AtomicFile::write(path_, data, options); !written)
        return fail(Error{kErrorDomain, kWriteFailed, written.error().message});
    values_ = std::move(content);
    return true;
}

bool UserDefaults::isStorableText(const std::string& text) { return isXmlText(text); }

bool UserDefaults::setBool(const std::string& key, bool value) { return write(key, Value{value}); }
bool UserDefaults::setInteger(const std::string& key, int64_t value) { return write(key, Value{value}); }
bool UserDefaults::setString(const std::string& key, const std::string& value) { return write(key, Value{value}); }
bool UserDefaults::setStringArray(const std::string& key, const StringArray& value) { return write(key, Value{value}); }
bool UserDefaults::remove(const std::string& key) { return write(key, std::nullopt); }

std::optional<bool> UserDefaults::boolForKey(const std::string& key) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const auto* b = std::get_if<bool>(&it->second)) return *b;
    if (const auto* i = std::get_if<int64_t>(&it->second)) return *i != 0;
    return std::nullopt;
}

std::optional<int64_t> UserDefaults::integerForKey(const std::string& key) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const auto* i = std::get_if<int64_t>(&it->second)) return *i;
    if (const auto* b = std::get_if<bool>(&it->second)) return *b ? 1 : 0;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
    return std::nullopt;
}

std::optional<UserDefaults::StringArray> UserDefaults::stringArrayForKey(const std::string& key) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const auto* a = std::get_if<StringArray>(&it->second)) return *a;
    return std::nullopt;
}

bool UserDefaults::contains(const std::string& key) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return values_.count(key) != 0;
}

std::vector<std::string> UserDefaults::keys() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> out;
    for (const auto& entry : values_) out.push_back(entry.first);
    return out;
}

std::string UserDefaults::setAsidePath() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return setAsidePath_;
}

std::optional<Error> UserDefaults::lastError() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lastError_;
}

}  // namespace platform
