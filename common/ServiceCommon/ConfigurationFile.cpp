/*
 * Stores settings as XML elements with a value attribute, placed directly under one root or inside
 * a group element. A value lookup takes the object's mutex, loads the file again and copies the
 * answer out. A change also takes the lock file, reloads, edits the tree and replaces the file, so
 * it builds on what other programs last saved. The state found by the reload steers the rest: an
 * unreadable file blocks saving, a missing one is created, and a malformed one answers lookups
 * with nothing until a change sets its bytes aside and repairs it.
 */
#include "common/ServiceCommon/ConfigurationFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/base/AtomicFile.h"

namespace VelmoraServiceCommon {

namespace {

const char* const kRootName = "velmoraConfig";
const char* const kValueAttribute = "value";
const char* const kTrackersGroup = "knownTrackers";
const char* const kTrackerElement = "tracker";
const char* const kTypeAttribute = "type";

// A settings file is small; anything bigger is not ours to parse.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

// Bytes from 0x80 up pass, so UTF-8 names are accepted without being decoded.
bool isNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; }
bool isNameChar(unsigned char c) { return isNameStart(c) || std::isdigit(c) || c == '-' || c == '.'; }

// Only names that the XML parser will read back are written.
bool isValidName(const std::string& name) {
    if (name.empty() || !isNameStart(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!isNameChar(c)) return false;
    return true;
}

// XML cannot carry a zero byte: a value or text holding one would be cut
// short, so the writers refuse it.
bool isStorableText(const std::string& text) { return text.find('\0') == std::string::npos; }

// Lenient on purpose of its callers' needs: leading white space is skipped, reading stops at the
// first non-digit and text without digits gives 0, so "12abc" is 12. Too large numbers wrap to
// their low 32 bits: "4294967295" becomes -1.
int32_t toInt32(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    uint64_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) value = value * 10 + static_cast<uint64_t>(*s - '0');
    if (negative) value = ~value + 1;
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Strict where toInt32() is lenient: the whole text must be one number in range, so " 5", "5x" and
// "" give nothing. The plus sign is skipped only when something other than a minus follows;
// otherwise "+-5" would be read as -5.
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

// Replaces PATH with BYTES; the caller holds the file's lock.
bool replaceFile(const std::string& path, const std::string& bytes, mode_t mode, mode_t folderMode, bool keepExisting) {
    platform::AtomicFile::Options options;
    options.mode = mode;
    options.keepExistingModeAndOwner = keepExisting;
    options.folderMode = folderMode;
    options.clearLeftovers = true;
    return platform::AtomicFile::write(path, bytes, options).hasValue();
}

// The node a parse error cut short, if any: the last node read, when the
// error came inside its start tag (an attribute's value may be a part of
// what was written) or inside its text. A cut text takes its setting (or
// tracker) with it. Offsets into the bytes hold for UTF-8 input only: for
// any other encoding the last node is taken as cut.
pugi::xml_node cutShortNode(const pugi::xml_document& document, const pugi::xml_parse_result& result,
                            const std::string& bytes) {
    // The parser appends nodes in document order, so the deepest last child is the one it was
    // working on. With nothing read, this stays the document itself and no node is reported.
    pugi::xml_node last = document;
    while (last.last_child()) last = last.last_child();
    const bool isText = last.type() == pugi::node_pcdata || last.type() == pugi::node_cdata;
    if (last.type() != pugi::node_element && !isText) return {};
    const pugi::xml_node setting = last.parent();
    const pugi::xml_node cutText = isText && setting.attribute(kValueAttribute) ? setting : last;
    const ptrdiff_t start = last.offset_debug();
    if (result.encoding != pugi::encoding_utf8 || start < 0 || result.offset < start ||
        static_cast<size_t>(result.offset) > bytes.size())
        return isText ? cutText : last;
    // The error's offset may name the last character read: it counts.
    const size_t from = static_cast<size_t>(start), to = std::min(bytes.size(), static_cast<size_t>(result.offset) + 1);
    if (isText) {
        // Text is complete once its terminator was seen before the error. In a tracker cut off as
        // "<tracker value="u">na" no '<' follows "na", find() gives npos, and the whole tracker is
        // reported.
        const size_t end = last.type() == pugi::node_cdata ? bytes.find("]]>", from) : bytes.find('<', from);
        return end < to ? pugi::xml_node() : cutText;
    }
    // Follows the quotes from the element's start, because a '>' inside an attribute value does
    // not end the tag. A '>' outside quotes before the error means the start tag is whole and the
    // element can stay; otherwise a value may be truncated.
    char quote = 0;
    for (size_t i = from; i < to; ++i) {
        const char c = bytes[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return {};
        }
    }
    return last;
}

// Collects the serialised document in memory, appending because the library may deliver it in
// several pieces.
struct StringWriter : pugi::xml_writer {
    std::string bytes;
    void write(const void* data, size_t size) override { bytes.append(static_cast<const char*>(data), size); }
};

}  // namespace

// The first load takes no mutex, since no other thread can hold the object yet.
ConfigurationFile::ConfigurationFile(const std::string& path, const Options& options) : path_(path), options_(options) {
    if (options_.lockPath.empty()) options_.lockPath = path_ + ".lock";
    reloadUnlocked();
}

namespace {
ConfigurationFile::Options withCreateMode(mode_t createMode) {
    ConfigurationFile::Options options;
    options.createMode = createMode;
    return options;
}
}  // namespace

ConfigurationFile::ConfigurationFile(const std::string& path, mode_t createMode)
    : ConfigurationFile(path, withCreateMode(createMode)) {}

ConfigurationFile::~ConfigurationFile() = default;

void ConfigurationFile::reload() {
    std::lock_guard<std::mutex> guard(mutex_);
    reloadUnlocked();
}

// Unlike lockedChange(), this does not reload first: it writes the tree as it stands in memory and
// so replaces what another program saved since the last load.
bool ConfigurationFile::save() {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto lock = takeLock();
    return lock && saveUnlocked();
}

bool ConfigurationFile::loaded() const { return state_ == FileState::Parsed; }

std::string ConfigurationFile::setAsidePath() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return setAsidePath_;
}

std::vector<std::string> ConfigurationFile::leftOut() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return leftOut_;
}

// The returned handle points into document_, and the next lookup, change or reload() resets that
// document, so use it before then. A group created here exists in memory only until save() writes
// it.
pugi::xml_node ConfigurationFile::getNodeByName(const std::string& group, bool create) {
    std::lock_guard<std::mutex> guard(mutex_);
    return nodeFor(group, create);
}

// The caller holds mutex_, except in the constructor. Starts from Missing and moves to another
// state as the file is opened, read and parsed. setAsidePath_ and leftOut_ are left alone, so they
// still describe the last repair after later reloads.
void ConfigurationFile::reloadUnlocked() {
    document_.reset();
    settings_ = pugi::xml_node();
    malformedBytes_.clear();
    state_ = FileState::Missing;
    fileMode_ = 0;

    std::string bytes;
    // O_NONBLOCK: a FIFO or device put at the path must not stall the open;
    // it is refused below as not a regular file. Reads of a regular file
    // are not affected by the flag.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // No file, or no folder on the way to it, stays Missing and may be created by a save.
        // Other failures, such as a denied permission, must block saving, or a file nobody could
        // read would be overwritten.
        if (errno != ENOENT && errno != ENOTDIR) state_ = FileState::Unreadable;
    } else {
        struct stat st {};
        // Checked on the open descriptor, so the answer is about the very file that is read below.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
            state_ = FileState::Unreadable;
        } else {
            fileMode_ = st.st_mode & 07777;
            char buffer[16384];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                // The size is checked again because the file can grow after fstat(). The test for
                // a negative count comes first, so the cast never sees one.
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

    // An empty file, or one of white space only, stays Missing: there is nothing to keep aside,
    // and a change may simply write over it.
    if (state_ != FileState::Unreadable && !bytes.empty()) {
        const pugi::xml_parse_result result =
            document_.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
        // load_buffer() parses a copy, so the bytes keep their quotes and brackets for
        // cutShortNode() and for the copy kept aside.
        if (result) {
            state_ = FileState::Parsed;
        } else if (!isBlank(bytes)) {
            // The document keeps what the parser read before the error, less
            // what the error cut short: readers ignore it, a change carries
            // it over.
            if (const pugi::xml_node cut = cutShortNode(document_, result, bytes)) cut.parent().remove_child(cut);
            state_ = FileState::Malformed;
            malformedBytes_ = std::move(bytes);
        }
    }
    settings_ = document_.child(kRootName);
    // The root is made even when nothing was loaded, so a first change has a node to append to.
    // Lookups are kept off it by their check of state_.
    if (!settings_) settings_ = document_.append_child(kRootName);
}

bool ConfigurationFile::keepMalformedAside() {
    // The bytes are cleared once a copy is kept, so a save repeated after a failed replacement
    // does not make a second copy, unless a reload has read the damaged file again.
    if (malformedBytes_.empty()) return true;
    // Every damaged copy is kept for the user under a name of its own:
    // "<file>.malformed", then "<file>.malformed.1" and on, never over an
    // earlier copy, also not one another program made a moment ago.
    constexpr int kMaxNames = 1000;
    platform::AtomicFile::Options options;
    // The copy holds what the file held, so it is for the same eyes only.
    options.mode = fileMode_ & 0777;
    options.folderMode = options_.folderMode;
    options.noReplace = true;
    for (int n = 0; n < kMaxNames; ++n) {
        const std::string aside = n == 0 ? path_ + ".malformed" : path_ + ".malformed." + std::to_string(n);
        const auto kept = platform::AtomicFile::write(aside, malformedBytes_, options);
        // Only a name already taken leads to the next one; another error ends the attempt, and
        // with it the save.
        if (!kept && kept.error().code == platform::AtomicFile::kExists) continue;
        if (!kept) return false;
        malformedBytes_.clear();
        setAsidePath_ = aside;
        return true;
    }
    return false;
}

// Removes the settings of a malformed file whose value the owner cannot
// read; answers their names.
std::vector<std::string> ConfigurationFile::leaveOutUnreadable() {
    std::vector<std::string> names;
    if (!options_.carryOver) return names;
    // An element that has child elements is a group and is not dropped as a whole, even if it
    // carries a value itself; its settings are judged one by one below.
    const auto unreadable = [&](const pugi::xml_node& node) {
        const pugi::xml_attribute attr = node.attribute(kValueAttribute);
        return node.type() == pugi::node_element && attr &&
               !node.find_child([](const pugi::xml_node& child) { return child.type() == pugi::node_element; }) &&
               !options_.carryOver(attr.value());
    };
    for (pugi::xml_node node = settings_.first_child(); node;) {
        // Taken before the node can be removed, since removal destroys the node and its link to
        // the next.
        const pugi::xml_node next = node.next_sibling();
        if (unreadable(node)) {
            names.push_back(node.name());
            settings_.remove_child(node);
        } else {
            for (pugi::xml_node setting = node.first_child(); setting;) {
                const pugi::xml_node after = setting.next_sibling();
                if (unreadable(setting)) {
                    names.push_back(std::string(node.name()) + "/" + setting.name());
                    node.remove_child(setting);
                }
                setting = after;
            }
        }
        node = next;
    }
    return names;
}

bool ConfigurationFile::saveUnlocked() {
    if (state_ == FileState::Unreadable || !settings_) return false;
    const bool repair = state_ == FileState::Malformed;
    std::vector<std::string> leftOut;
    if (repair) leftOut = leaveOutUnreadable();
    // The copy must be on disk before the damaged file is replaced, as the replacement destroys
    // the only original. If no copy can be made, the save fails and the file stays as it was.
    if (repair && !keepMalformedAside()) return false;
    StringWriter writer;
    document_.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
    if (!replaceFile(path_, writer.bytes, options_.createMode, options_.folderMode, true)) return false;
    state_ = FileState::Parsed;
    // Published only after the file was replaced, so leftOut() does not name settings that are
    // still in the file.
    if (repair) leftOut_ = std::move(leftOut);
    return true;
}

// Does not answer null for an absent group but falls back to the root: looking up "port" in an
// absent "net" goes on to the "port" directly under the root. Callers that need the group itself
// compare the result with settings_ or ask settings_.child() instead.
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

// Guards against other programs, as mutex_ does against other threads. Both callers take mutex_
// first and keep the result in a local until the save is over.
platform::Expected<platform::FileLock> ConfigurationFile::takeLock() const {
    return platform::FileLock::acquire(options_.lockPath, {options_.lockWait, options_.folderMode});
}

// READ runs with mutex_ held, so it must not call a public method that locks it again. It must
// return copies, not nodes or their character pointers, because the next reload frees them.
template <class Read>
auto ConfigurationFile::freshRead(Read&& read) {
    std::lock_guard<std::mutex> guard(mutex_);
    reloadUnlocked();
    return read();
}

// The reload has to come after the lock is taken: loaded earlier, the tree could miss another
// program's change, and saving it would undo that change. CHANGE runs with mutex_ held and answers
// false to leave the file as it is.
template <class Change>
bool ConfigurationFile::lockedChange(Change&& change) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto lock = takeLock();
    if (!lock) return false;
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

// An absent setting gives nothing while an empty value gives an empty string. A malformed file
// gives nothing too, although part of its tree is in memory. Missing nodes need no checks on the
// way, as pugixml lets calls on a null handle answer null.
std::optional<std::string> ConfigurationFile::attributeText(const std::string& name, const char* attribute,
                                                            const std::string& group) {
    return freshRead([&]() -> std::optional<std::string> {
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

// The first character decides: "true", "Yes" and "1" are true, but so is "10"; "on" and an empty
// value are false.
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
    // A number outside the known types is treated like a missing one, so the cast yields a
    // declared type.
    return type >= TYPE_1 && type <= TYPE_3 ? static_cast<ValueType>(type) : TYPE_NONE;
}

std::optional<ConfigurationFile::StringMap> ConfigurationFile::allStringValuesForGroup(const std::string& group) {
    return freshRead([&]() -> std::optional<StringMap> {
        if (group.empty() || group == kRootName || state_ != FileState::Parsed) return std::nullopt;
        // Asks for the child directly, since nodeFor() would answer an absent group with the
        // root's settings. A group that exists but holds no values gives an empty map.
        const pugi::xml_node node = settings_.child(group.c_str());
        if (!node) return std::nullopt;
        StringMap values;
        forEachValued(
            node, [&](pugi::xml_node child, pugi::xml_attribute attr) { values.emplace(child.name(), attr.value()); });
        return values;
    });
}

std::optional<ConfigurationFile::TrackerList> ConfigurationFile::allKnownTrackers() {
    return freshRead([&]() -> std::optional<TrackerList> {
        const pugi::xml_node node = settings_.child(kTrackersGroup);
        if (!node || state_ != FileState::Parsed) return std::nullopt;
        TrackerList trackers;
        forEachValued(node, [&](pugi::xml_node child, pugi::xml_attribute attr) {
            trackers.emplace_back(child.text().get(), attr.value());
        });
        return trackers;
    });
}

// Names and text are checked before any lock is taken. The setting keeps its other attributes, so
// setString() leaves the type alone; setString("port", "80", "net") on an empty file makes
// <net><port value="80"/></net> under the root.
bool ConfigurationFile::setAttribute(const std::string& name, const char* attribute, const std::string& value,
                                     const std::string& group) {
    if (!isValidName(name) || (!group.empty() && !isValidName(group)) || !isStorableText(value)) return false;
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
        // An absent setting answers false, which also spares the file a rewrite.
        return setting && node.remove_child(setting);
    });
}

// An absent group counts as deleted, so the methods that replace a group can call this without
// checking for it first.
bool ConfigurationFile::deleteGroupUnlocked(const std::string& group) {
    if (pugi::xml_node node = settings_.child(group.c_str())) return settings_.remove_child(node);
    return true;
}

bool ConfigurationFile::deleteGroup(const std::string& group) {
    if (group.empty()) return false;
    return lockedChange([&] { return deleteGroupUnlocked(group); });
}

bool ConfigurationFile::setAllStringValuesForGroup(const std::string& group, const StringMap& values) {
    // An empty map is refused rather than taken as a wish to delete the group. The root's name is
    // refused because nodeFor() maps it to the root itself.
    if (values.empty() || !isValidName(group) || group == kRootName) return false;
    for (const auto& [name, value] : values)
        if (!isValidName(name) || !isStorableText(value)) return false;
    // Built whole in memory and saved once: the group is replaced entirely or not at all.
    return lockedChange([&] {
        if (!deleteGroupUnlocked(group)) return false;
        pugi::xml_node node = nodeFor(group, true);
        // The fallback to the root means the group could not be made; going on would scatter its
        // settings among the ungrouped ones.
        if (node == settings_) return false;
        for (const auto& [name, value] : values) {
            pugi::xml_attribute attr = node.append_child(name.c_str()).append_attribute(kValueAttribute);
            if (!attr || !attr.set_value(value.c_str())) return false;
        }
        return true;
    });
}

// A tracker is stored as <tracker value="VALUE">TEXT</tracker>. VALUE must be new to the group,
// while the same TEXT may appear again. The caller holds the locks and saves.
bool ConfigurationFile::addTrackerUnlocked(const std::string& text, const std::string& value) {
    if (text.empty() || value.empty() || !isStorableText(text) || !isStorableText(value)) return false;
    pugi::xml_node group = nodeFor(kTrackersGroup, true);
    if (group == settings_) return false;
    for (pugi::xml_node child = group.first_child(); child; child = child.next_sibling()) {
        const pugi::xml_attribute attr = child.attribute(kValueAttribute);
        if (attr && value == attr.value()) return false;
    }
    pugi::xml_node tracker = group.append_child(kTrackerElement);
    pugi::xml_attribute attr = tracker.append_attribute(kValueAttribute);
    if (!attr || !attr.set_value(value.c_str()) || !tracker.text().set(text.c_str())) {
        // Takes the half-built element out again, so the tree holds no tracker without its value
        // or text.
        group.remove_child(tracker);
        return false;
    }
    return true;
}

bool ConfigurationFile::addTracker(const std::string& text, const std::string& value) {
    if (text.empty() || value.empty()) return false;
    return lockedChange([&] { return addTrackerUnlocked(text, value); });
}

// All or nothing: if two entries share a value, as in {"a": "u", "b": "u"}, the second is refused,
// the change fails and the old list stays in the file.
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
        // Only the first tracker with this text goes, and later ones with the same text stay. An
        // absent group yields no children, so the answer is false and nothing is saved.
        for (pugi::xml_node child = group.child(kTrackerElement); child; child = child.next_sibling(kTrackerElement))
            if (text == child.text().get()) return group.remove_child(child);
        return false;
    });
}

}  // namespace VelmoraServiceCommon
