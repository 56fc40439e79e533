#include "tests/support/PlaylistEntryForms.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// Names as players and libraries of other systems write them. A name may lie
// in folders of its own; the files that a prefix names are made beside it.
const char* const kNames[] = {
    "track#2.mp3",                  // a decoy "track"
    "song.mp3?v=2",                 // a decoy "song.mp3", a name any reader takes
    "Album #1/song.mp3",            // decoy folders "Album" and "Album "
    "Best?/x.mp3",                  // a decoy folder "Best"
    "Live #2/Encore? #3.mp3",       // decoys in the folder and beside it
    "100% pure; live: take 2.mp3",  // a "%" that is no escape
    "50%41 & co.mp3",               // a "%" that reads as an escape ("50A")
    "Q&A; part 1?#&x=%20.mp3",      // every character at once
    "Re: news #5 ? yes & no; ok.mp3",
};

bool isCutAt(char c) { return c == '#' || c == '?' || c == '%' || c == '&' || c == ';' || c == ':' || c == ' '; }

// PATH with every byte but letters, digits, "-", ".", "_", "~" and "/"
// written as "%XX", as a program that escapes its file URLs writes them.
std::string escaped(const std::string& path) {
    std::string text;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '/') {
            text += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            text += hex;
        }
    }
    return text;
}

std::string withBackslashes(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace

std::vector<NamedFile> makeNamedFiles(const std::string& root, const std::string& content) {
    std::vector<NamedFile> files;
    for (const char* name : kNames) {
        NamedFile file;
        file.name = name;
        file.folder = root + "/n" + std::to_string(files.size());
        file.path = file.folder + "/" + file.name;
        fs::create_directories(fs::path(file.path).parent_path());
        writeFile(file.path, content);
        for (std::size_t at = 1; at < file.name.size(); ++at) {
            if (!isCutAt(file.name[at]) || file.name[at - 1] == '/') continue;
            const std::string decoy = file.folder + "/" + file.name.substr(0, at);
            if (fs::exists(decoy)) continue;
            if (file.name.find('/', at) != std::string::npos)
                fs::create_directory(decoy);
            else
                writeFile(decoy, kDecoyContent);
        }
        const std::string& path = file.path;
        const std::string up = "../" + fs::path(file.folder).filename().string() + "/" + file.name;
        file.entries = {
            {"absolute", path, false},
            {"relative", file.name, false},
            {"relative from beside", up, false},
            {"file:/// as written", "file://" + path, true},
            {"file:/// escaped", "file://" + escaped(path), true},
            {"file://localhost/ as written", "file://localhost" + path, true},
            {"file://localhost/ escaped", "file://localhost" + escaped(path), true},
            {"file:/ as written", "file:" + path, true},
            {"file:/ escaped", "file:" + escaped(path), true},
            {"file://localhost/ with a drive letter", "file://localhost/C:" + escaped(path), true},
            {"file:/// with a drive letter as written", "file:///c:" + path, true},
            {"Windows with a drive letter", "C:" + withBackslashes(path), false},
            {"Windows relative", withBackslashes(up), false},
        };
        files.push_back(std::move(file));
    }
    return files;
}

std::string xmlEscaped(const std::string& text) {
    std::string xml;
    for (const char c : text) xml += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return xml;
}

}  // namespace testsupport
