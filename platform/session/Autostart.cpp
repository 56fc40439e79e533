/*
 * Lists, adds and removes the desktop files of the user's autostart folder. Listing reads the main
 * group of a file, undoes the escapes of its Exec value, and keeps the entry when the program
 * found there resolves to an existing file. Adding runs the other way: it turns the name into a
 * free file name, quotes and escapes the program path, and writes the whole text at once. Nothing
 * is cached between calls, so the folder is worked out from the environment and read afresh. The
 * quoting done when writing and the unquoting done when reading must stay exact inverses.
 */
#include "platform/session/Autostart.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/AtomicFile.h"
#include "platform/base/Paths.h"

namespace fs = std::filesystem;

namespace platform::Autostart {
namespace {

// A file of exactly 65536 bytes is still read; one byte more and readEntry() answers nothing, so
// the entry is left out of the list.
constexpr std::uintmax_t kMaxEntrySize = 64 * 1024;
// The longest file name made from a NAME, so that it, a "-N" suffix,
// ".desktop" and the temporary suffix stay within a file name's 255 bytes.
constexpr std::size_t kMaxStemLength = 200;

// Carriage return is in the set so that files with CRLF line ends parse: getline() leaves the "\r"
// at the end of the line.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The value-level escapes of desktop entries: \s \n \t \r \\.
std::string unescapeString(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const char c = v[++i];
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Works character by character, so a backslash it has just added is not escaped again.
std::string escapeString(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// A program path as one quoted Exec argument (before the value-level escapes).
std::string quoteArgument(const std::string& arg) {
    // Two layers meet here: /opt/a$b%c becomes "/opt/a\$b%%c" with its quotes, and escapeString()
    // then doubles the backslash for the file.
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';  // "%%" is a literal percent sign
        out += c;
    }
    return out + "\"";
}

// Values as they stand in the file, still escaped. A missing key leaves its text empty, so a file
// without Type is skipped, while one without Hidden counts as not hidden.
struct Fields {
    std::string type, exec, hidden, enabled;
};

std::optional<Fields> readEntry(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxEntrySize || ec) return std::nullopt;
    std::ifstream in(file);
    if (!in) return std::nullopt;
    Fields f;
    bool inMain = false;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Other groups, such as desktop actions, can carry an Exec of their own, which must
            // not replace the main one.
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain) continue;
        // Splits at the first equals sign, so "Exec=env A=b" gives the value "env A=b". When a key
        // is repeated, the last one wins.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (key == "Type")
            f.type = value;
        else if (key == "Exec")
            f.exec = value;
        else if (key == "Hidden")
            f.hidden = value;
        else if (key == "X-GNOME-Autostart-enabled")
            f.enabled = value;
    }
    return f;
}

std::optional<std::string> resolveProgram(const std::string& program) {
    if (program.empty()) return std::nullopt;
    std::vector<fs::path> candidates;
    if (program.find('/') != std::string::npos) {
        // A relative path would depend on the working folder, so it does not resolve; relative and
        // empty PATH folders are passed over below for the same reason.
        if (program[0] != '/') return std::nullopt;
        candidates.emplace_back(program);
    } else if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        std::string dir;
        while (std::getline(dirs, dir, ':'))
            if (!dir.empty() && dir[0] == '/') candidates.push_back(fs::path(dir) / program);
    }
    for (const auto& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) {
            // Symbolic links are followed to the real file; if that fails, the next PATH folder
            // gets its turn.
            const auto canonical = fs::canonical(c, ec);
            if (!ec) return canonical.string();
        }
    }
    return std::nullopt;
}

// A slash becomes "_" too, so a name cannot lead out of the autostart folder: "My App/2" gives
// "My_App_2".
std::string fileNameStem(const std::string& name) {
    std::string stem;
    for (char c : name)
        stem += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
    if (stem.size() > kMaxStemLength) stem.resize(kMaxStemLength);
    // Avoids an empty or hidden file name: "" gives "entry" and ".x" gives "entry.x". The prefix
    // comes after the cut, so a stem has at most 205 bytes.
    return stem.empty() || stem[0] == '.' ? "entry" + stem : stem;
}

}  // namespace

std::string autostartDir() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An unset, empty or relative XDG_CONFIG_HOME falls back to .config in the home folder.
    const std::string base = config && config[0] == '/' ? std::string(config) : Paths::homeDir() + "/.config";
    return base + "/autostart";
}

std::optional<std::string> execProgram(const std::string& execValue) {
    // The value-level escapes go first, since quoting was applied beneath them: "/opt/a\\$b" in
    // the file becomes "/opt/a\$b" here, and the loop below then yields /opt/a$b.
    const std::string v = unescapeString(execValue);
    size_t i = v.find_first_not_of(" \t");
    if (i == std::string::npos) return std::nullopt;
    std::string program;
    if (v[i] == '"') {
        for (++i; i < v.size(); ++i) {
            // The closing quote ends the program; arguments after it are not looked at.
            if (v[i] == '"') return program;
            if (v[i] == '\\') {
                // Steps onto the escaped character, which is then added literally, so \" does not
                // close the argument.
                if (++i == v.size()) return std::nullopt;
            } else if (v[i] == '%' && i + 1 < v.size() && v[i + 1] == '%') {
                ++i;
            }
            program += v[i];
        }
        return std::nullopt;  // no closing quote
    }
    for (; i < v.size() && v[i] != ' ' && v[i] != '\t'; ++i) program += v[i];
    return program;
}

std::vector<Entry> resolvedEntries() {
    std::vector<Entry> out;
    std::error_code ec;
    // A folder that is missing or cannot be opened sets the error and gives an empty list; an
    // error midway ends the scan with what was found so far.
    for (fs::directory_iterator it(autostartDir(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".desktop") continue;
        const auto fields = readEntry(it->path());
        // Hidden, or switched off in the session's start-up settings: it starts nothing.
        if (!fields || fields->type != "Application" || fields->hidden == "true" || fields->enabled == "false")
            continue;
        const auto program = execProgram(fields->exec);
        if (!program) continue;
        if (auto resolved = resolveProgram(*program)) out.push_back(Entry{it->path().string(), *resolved});
    }
    // Directory order is unspecified. All paths share one folder, so comparing them whole gives
    // file-name order.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.file < b.file; });
    return out;
}

Expected<std::string> addEntry(const std::string& program, const std::string& name) {
    if (program.empty() || program[0] != '/')
        return Error{kErrorDomain, kNotAbsolute, "not an absolute program path: \"" + program + "\""};
    const std::string dir = autostartDir();
    if (!Paths::ensureDirectory(dir, 0700)) return Error{kErrorDomain, kNoFolder, "cannot make " + dir};
    const std::string stem = fileNameStem(name);
    std::string target;
    // Tries stem.desktop, then stem-2.desktop up to stem-999.desktop, and stops at the first free
    // one.
    for (int n = 1; n < 1000 && target.empty(); ++n) {
        const std::string candidate = dir + "/" + stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".desktop";
        std::error_code ec;
        // Looks at the link itself, so a dangling symbolic link also counts as a taken name.
        if (!fs::exists(fs::symlink_status(candidate, ec))) target = candidate;
    }
    if (target.empty()) return Error{kErrorDomain, kNoFreeName, "no free file name for \"" + name + "\" in " + dir};

    std::ostringstream text;
    // Escaping the name keeps a newline in it from starting a new line, and so a new key, in the
    // file.
    text << "[Desktop Entry]\nType=Application\nName=" << escapeString(name)
         << "\nExec=" << escapeString(quoteArgument(program)) << "\nX-GNOME-Autostart-enabled=true\n";

    // Never written over: a file made meanwhile under the same name stays.
    AtomicFile::Options options;
    options.mode = 0644;
    options.noReplace = true;
    if (auto written = AtomicFile::write(target, text.str(), options); !written)
        return Error{kErrorDomain, kWriteFailed, written.error().message};
    return target;
}

Expected<void> removeEntry(const std::string& file) {
    std::error_code ec;
    // remove() answers false without an error when the file was not there, hence the separate
    // message below.
    if (fs::remove(file, ec) && !ec) return {};
    return Error{kErrorDomain, kWriteFailed,
                 "cannot remove " + file + ": " + (ec ? ec.message() : std::string("no such file"))};
}

}  // namespace platform::Autostart
