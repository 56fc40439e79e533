#include "common/ServiceCommon/ConfigurationFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/base/Paths.h"

namespace VelmoraServiceCommon {

const char* const NamedMutexName = "tthojay_lpeo_ozy";

namespace {

const char* const kRootName = "velmoraConfig";
const char* const kValueAttribute = "value";
const char* const kTrackersGroup = "knownTrackers";
const char* const kTrackerElement = "tracker";
const char* const kTypeAttribute = "type";

// A settings file is small; anything bigger is not ours to parse.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

bool isNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; }
bool isNameChar(unsigned char c) { return isNameStart(c) || std::isdigit(c) || c == '-' || c == '.'; }

// Only names that the XML parser will read back are written.
bool isValidName(const std::string& name) {
    if (name.empty() || !isNameStart(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!isNameChar(c)) return false;
    return true;
}

int32_t toInt32(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    uint64_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) value = value * 10 + static_cast<uint64_t>(*s - '0');
    if (negative) value = ~value + 1;
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

std::optional<int64_t> toInt64(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // A leading '+' is accepted as for any decimal integer; from_chars takes only '-'.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(first, last, value, 10);
    if (ec != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

bool isBlank(const std::string& bytes) {
    for (unsigned char c : bytes)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

std::string dirName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces PATH with BYTES so that a reader or a crash sees either the old
// or the whole new file. The caller holds the lock, so PATH.tmp is ours.
// An existing file keeps its mode and (when we are root) its owner.
bool replaceFileAtomically(const std::string& path, const std::string& bytes, mode_t createMode) {
    const std::string dir = dirName(path);
    if (!platform::Paths::ensureDirectory(dir, 0755)) return false;
    mode_t mode = createMode;
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists) mode = old.st_mode & 07777;

    const std::string tmp = path + ".tmp";
    ::unlink(tmp.c_str());  // a leftover of a writer that died
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0;
    if (ok && exists && ::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0))
        ok = ::fchown(fd, old.st_uid, old.st_gid) == 0;
    ok = ok && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

struct StringWriter : pugi::xml_writer {
    std::string bytes;
    void write(const void* data, size_t size) override { bytes.append(static_cast<const char*>(data), size); }
};

}  // namespace

// The machine-wide lock: an exclusive flock on the lock file
// machineLockDir()/tthojay_lpeo_ozy. The system drops it when its holder's
// descriptor closes, also when the holder dies. Each access opens its own
// descriptor, so threads of one process exclude each other as processes do.
class ConfigurationFile::Lock {
public:
    Lock() {
        const std::string dir = platform::Paths::machineLockDir();
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0 && platform::Paths::ensureDirectory(dir, 0755)) {
            // Every user's programs take this lock: a shared folder like /run/lock.
            ::chmod(dir.c_str(), 01777);
        }
        const std::string path = dir + "/" + NamedMutexName;
        // O_NONBLOCK (no effect on flock): a FIFO someone put in the shared
        // folder in place of the lock file must not stall the open.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd_ >= 0) {
            // The mode is set explicitly: the creator's umask must not lock others out.
            if (::fstat(fd_, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0777) != 0666)
                ::fchmod(fd_, 0666);
        } else if (errno == EACCES) {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);  // flock needs no write access
        }
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~Lock() {
        if (fd_ >= 0) ::close(fd_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // False when the lock file could not be opened: reads go on without it
    // (the file is only ever replaced whole), changes are refused.
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

ConfigurationFile::ConfigurationFile(const std::string& path, mode_t createMode)
    : path_(path), createMode_(createMode) {
    reloadUnlocked();
}

ConfigurationFile::~ConfigurationFile() = default;

void ConfigurationFile::reload() {
    std::lock_guard<std::mutex> guard(mutex_);
    reloadUnlocked();
}

bool ConfigurationFile::save() {
    std::lock_guard<std::mutex> guard(mutex_);
    Lock lock;
    return lock.held() && saveUnlocked();
}

bool ConfigurationFile::loaded() const { return state_ == FileState::Parsed; }

pugi::xml_node ConfigurationFile::getNodeByName(const std::string& group, bool create) {
    std::lock_guard<std::mutex> guard(mutex_);
    return nodeFor(group, create);
}

void ConfigurationFile::reloadUnlocked() {
    document_.reset();
    settings_ = pugi::xml_node();
    malformedBytes_.clear();
    state_ = FileState::Missing;

    std::string bytes;
    // O_NONBLOCK: a FIFO or device put at the path must not stall the open;
    // it is refused below as not a regular file. Reads of a regular file
    // are not affected by the flag.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) state_ = FileState::Unreadable;
    } else {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
            state_ = FileState::Unreadable;
        } else {
            char buffer[16384];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 || bytes.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxFileSize)) {
                    state_ = FileState::Unreadable;
                    break;
                }
                if (n == 0) break;
                bytes.append(buffer, static_cast<size_t>(n));
            }
        }
        ::close(fd);
    }

    if (state_ != FileState::Unreadable && !bytes.empty()) {
        if (document_.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto)) {
            state_ = FileState::Parsed;
        } else if (!isBlank(bytes)) {
            // The document keeps what the parser read before the error:
            // readers ignore it, a change carries it over.
            state_ = FileState::Malformed;
            malformedBytes_ = std::move(bytes);
        }
    }
    settings_ = document_.child(kRootName);
    if (!settings_) settings_ = document_.append_child(kRootName);
}

bool ConfigurationFile::keepMalformedAside() {
    if (malformedBytes_.empty()) return true;
    // Every damaged copy is kept for the user under a name of its own:
    // "<file>.malformed", then "<file>.malformed.1" and on. Past the last
    // name the newest damage takes the last place, so damage that repeats
    // cannot fill the disk.
    constexpr int kMaxKeptCopies = 10;
    std::string aside = path_ + ".malformed";
    for (int n = 1; n < kMaxKeptCopies; ++n) {
        struct stat st {};
        if (::lstat(aside.c_str(), &st) != 0 && errno == ENOENT) break;
        aside = path_ + ".malformed." + std::to_string(n);
    }
    if (!replaceFileAtomically(aside, malformedBytes_, createMode_)) return false;
    malformedBytes_.clear();
    return true;
}

bool ConfigurationFile::saveUnlocked() {
    if (state_ == FileState::Unreadable || !settings_) return false;
    if (state_ == FileState::Malformed && !keepMalformedAside()) return false;
    StringWriter writer;
    document_.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
    if (!replaceFileAtomically(path_, writer.bytes, createMode_)) return false;
    state_ = FileState::Parsed;
    return true;
}

pugi::xml_node ConfigurationFile::nodeFor(const std::string& group, bool create) {
    if (group.empty() || group == kRootName) return settings_;
    pugi::xml_node node = settings_.child(group.c_str());
    if (node) return node;
    if (create && isValidName(group)) {
        node = settings_.append_child(group.c_str());
        if (node) return node;
    }
    return settings_;
}

template <class Read>
auto ConfigurationFile::lockedRead(Read&& read) {
    std::lock_guard<std::mutex> guard(mutex_);
    Lock lock;  // without it the read still sees a whole file
    reloadUnlocked();
    return read();
}

template <class Change>
bool ConfigurationFile::lockedChange(Change&& change) {
    std::lock_guard<std::mutex> guard(mutex_);
    Lock lock;
    if (!lock.held()) return false;
    reloadUnlocked();
    // A change that fails half-way is never saved; the next access reloads.
    return change() && saveUnlocked();
}

namespace {
// Calls FN(element, value attribute) for each child element of NODE that has a value.
template <class Fn>
void forEachValued(const pugi::xml_node& node, Fn&& fn) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        if (const pugi::xml_attribute attr = child.attribute(kValueAttribute)) fn(child, attr);
    }
}
}  // namespace

std::optional<std::string> ConfigurationFile::attributeText(const std::string& name, const char* attribute,
                                                            const std::string& group) {
    return lockedRead([&]() -> std::optional<std::string> {
        if (name.empty() || state_ != FileState::Parsed) return std::nullopt;
        const pugi::xml_attribute attr = nodeFor(group, false).child(name.c_str()).attribute(attribute);
        if (!attr) return std::nullopt;
        return std::string(attr.value());
    });
}

std::optional<std::string> ConfigurationFile::stringValue(const std::string& name, const std::string& group) {
    return attributeText(name, kValueAttribute, group);
}

std::optional<int32_t> ConfigurationFile::int32Value(const std::string& name, const std::string& group) {
    auto text = attributeText(name, kValueAttribute, group);
    if (!text) return std::nullopt;
    return toInt32(text->c_str());
}

std::optional<bool> ConfigurationFile::boolValue(const std::string& name, const std::string& group) {
    auto text = attributeText(name, kValueAttribute, group);
    if (!text) return std::nullopt;
    const char c = text->empty() ? '\0' : (*text)[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

std::optional<int64_t> ConfigurationFile::int64Value(const std::string& name, const std::string& group) {
    auto text = attributeText(name, kValueAttribute, group);
    if (!text) return std::nullopt;
    return toInt64(*text);
}

ConfigurationFile::ValueType ConfigurationFile::getType(const std::string& name, const std::string& group) {
    auto text = attributeText(name, kTypeAttribute, group);
    if (!text) return TYPE_NONE;
    const int32_t type = toInt32(text->c_str());
    return type >= TYPE_1 && type <= TYPE_3 ? static_cast<ValueType>(type) : TYPE_NONE;
}

std::optional<ConfigurationFile::StringMap> ConfigurationFile::allStringValuesForGroup(const std::string& group) {
    return lockedRead([&]() -> std::optional<StringMap> {
        if (group.empty() || group == kRootName || state_ != FileState::Parsed) return std::nullopt;
        const pugi::xml_node node = settings_.child(group.c_str());
        if (!node) return std::nullopt;
        StringMap values;
        forEachValued(node, [&](pugi::xml_node child, pugi::xml_attribute attr) {
            values.emplace(child.name(), attr.value());
        });
        return values;
    });
}

std::optional<ConfigurationFile::TrackerList> ConfigurationFile::allKnownTrackers() {
    return lockedRead([&]() -> std::optional<TrackerList> {
        const pugi::xml_node node = settings_.child(kTrackersGroup);
        if (!node || state_ != FileState::Parsed) return std::nullopt;
        TrackerList trackers;
        forEachValued(node, [&](pugi::xml_node child, pugi::xml_attribute attr) {
            trackers.emplace_back(child.text().get(), attr.value());
        });
        return trackers;
    });
}

bool ConfigurationFile::setAttribute(const std::string& name, const char* attribute, const std::string& value,
                                     const std::string& group) {
    if (!isValidName(name) || (!group.empty() && !isValidName(group))) return false;
    return lockedChange([&] {
        pugi::xml_node node = nodeFor(group, true);
        pugi::xml_node setting = node.child(name.c_str());
        if (!setting) setting = node.append_child(name.c_str());
        pugi::xml_attribute attr = setting.attribute(attribute);
        if (!attr) attr = setting.append_attribute(attribute);
        return attr && attr.set_value(value.c_str());
    });
}

bool ConfigurationFile::setString(const std::string& name, const std::string& value, const std::string& group) {
    return setAttribute(name, kValueAttribute, value, group);
}

bool ConfigurationFile::setBool(const std::string& name, bool value, const std::string& group) {
    return setAttribute(name, kValueAttribute, value ? "true" : "false", group);
}

bool ConfigurationFile::setInt(const std::string& name, int32_t value, const std::string& group) {
    return setAttribute(name, kValueAttribute, std::to_string(value), group);
}

bool ConfigurationFile::setType(const std::string& name, ValueType type, const std::string& group) {
    return setAttribute(name, kTypeAttribute, std::to_string(static_cast<int>(type)), group);
}

bool ConfigurationFile::deleteSetting(const std::string& name, const std::string& group) {
    if (name.empty()) return false;
    return lockedChange([&] {
        pugi::xml_node node = nodeFor(group, false);
        pugi::xml_node setting = node.child(name.c_str());
        return setting && node.remove_child(setting);
    });
}

bool ConfigurationFile::deleteGroupUnlocked(const std::string& group) {
    if (pugi::xml_node node = settings_.child(group.c_str())) return settings_.remove_child(node);
    return true;
}

bool ConfigurationFile::deleteGroup(const std::string& group) {
    if (group.empty()) return false;
    return lockedChange([&] { return deleteGroupUnlocked(group); });
}

bool ConfigurationFile::setAllStringValuesForGroup(const std::string& group, const StringMap& values) {
    if (values.empty() || !isValidName(group) || group == kRootName) return false;
    for (const auto& [name, value] : values)
        if (!isValidName(name)) return false;
    // Built whole in memory and saved once: the group is replaced entirely or not at all.
    return lockedChange([&] {
        if (!deleteGroupUnlocked(group)) return false;
        pugi::xml_node node = nodeFor(group, true);
        if (node == settings_) return false;
        for (const auto& [name, value] : values) {
            pugi::xml_attribute attr = node.append_child(name.c_str()).append_attribute(kValueAttribute);
            if (!attr || !attr.set_value(value.c_str())) return false;
        }
        return true;
    });
}

bool ConfigurationFile::addTrackerUnlocked(const std::string& text, const std::string& value) {
    if (text.empty() || value.empty()) return false;
    pugi::xml_node group = nodeFor(kTrackersGroup, true);
    if (group == settings_) return false;
    for (pugi::xml_node child = group.first_child(); child; child = child.next_sibling()) {
        const pugi::xml_attribute attr = child.attribute(kValueAttribute);
        if (attr && value == attr.value()) return false;
    }
    pugi::xml_node tracker = group.append_child(kTrackerElement);
    pugi::xml_attribute attr = tracker.append_attribute(kValueAttribute);
    if (!attr || !attr.set_value(value.c_str()) || !tracker.text().set(text.c_str())) {
        group.remove_child(tracker);
        return false;
    }
    return true;
}

bool ConfigurationFile::addTracker(const std::string& text, const std::string& value) {
    if (text.empty() || value.empty()) return false;
    return lockedChange([&] { return addTrackerUnlocked(text, value); });
}

bool ConfigurationFile::setAllKnownTrackers(const StringMap& trackers) {
    if (trackers.empty()) return false;
    return lockedChange([&] {
        if (!deleteGroupUnlocked(kTrackersGroup)) return false;
        for (const auto& [text, value] : trackers)
            if (!addTrackerUnlocked(text, value)) return false;
        return true;
    });
}

bool ConfigurationFile::deleteTracker(const std::string& text) {
    if (text.empty()) return false;
    return lockedChange([&] {
        pugi::xml_node group = settings_.child(kTrackersGroup);
        for (pugi::xml_node child = group.child(kTrackerElement); child; child = child.next_sibling(kTrackerElement))
            if (text == child.text().get()) return group.remove_child(child);
        return false;
    });
}

}  // namespace VelmoraServiceCommon
