// test-skips: what skipped in a test run, and why.
//
//   test-skips [--fail-on FILE]... RESULTS-DIR
//
// Reads the GoogleTest result files (XML) a run left in RESULTS-DIR, one per
// CTest entry, and prints each skipped test with its entry and its reason,
// then a count. A skipped test shows green in CTest; this is where it shows.
// Each --fail-on FILE holds patterns (ECMAScript regular expressions, one a
// line, case ignored, # comments): a skip whose reason matches one is a
// failure, because the run provides what the test said was missing.
// Exit 0 when no skip matched, 1 when one did, 2 for a wrong command line or
// an unreadable pattern file.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace {

struct Pattern {
    std::string text;
    std::regex expression;
};

struct Skip {
    std::string entry, test, reason;
};

bool readPatterns(const std::string& file, std::vector<Pattern>& patterns) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        line.erase(0, start);
        try {
            patterns.push_back({line, std::regex(line, std::regex::ECMAScript | std::regex::icase)});
        } catch (const std::regex_error&) {
            std::cerr << "test-skips: " << file << ": not a regular expression: " << line << "\n";
            return false;
        }
    }
    return true;
}

// GoogleTest puts "file:line" before the reason, on a line of its own.
std::string reasonOf(const std::string& message) {
    const auto newline = message.find('\n');
    std::string reason = newline == std::string::npos ? message : message.substr(newline + 1);
    for (char& c : reason)
        if (c == '\n') c = ' ';
    return reason.empty() ? "(no reason given)" : reason;
}

std::vector<Skip> skipsIn(const std::filesystem::path& file) {
    std::vector<Skip> skips;
    pugi::xml_document document;
    if (!document.load_file(file.c_str())) return skips;
    for (const auto& found : document.select_nodes("//testcase[skipped]")) {
        const pugi::xml_node testcase = found.node();
        skips.push_back(
            {file.stem().string(),
             std::string(testcase.attribute("classname").value()) + "." + testcase.attribute("name").value(),
             reasonOf(testcase.child("skipped").attribute("message").value())});
    }
    return skips;
}

const Pattern* matching(const std::vector<Pattern>& patterns, const std::string& reason) {
    for (const auto& pattern : patterns)
        if (std::regex_search(reason, pattern.expression)) return &pattern;
    return nullptr;
}

int usage() {
    std::cerr << "usage: test-skips [--fail-on FILE]... RESULTS-DIR\n"
                 "Lists the tests that skipped, from the GoogleTest XML files in RESULTS-DIR;\n"
                 "exits 1 when a skip's reason matches a pattern of a --fail-on FILE.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Pattern> patterns;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            usage();
            return 0;
        }
        if (argument == "--fail-on" && i + 1 < argc) {
            if (!readPatterns(argv[++i], patterns)) {
                std::cerr << "test-skips: cannot read the patterns of " << argv[i] << "\n";
                return 2;
            }
        } else if (folder.empty() && argument.rfind("--", 0) != 0) {
            folder = argument;
        } else {
            return usage();
        }
    }
    if (folder.empty()) return usage();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        std::cerr << "test-skips: " << folder << " is not a folder of test results\n";
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".xml") files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    std::size_t count = 0, failed = 0;
    for (const auto& file : files) {
        for (const auto& skip : skipsIn(file)) {
            ++count;
            const Pattern* pattern = matching(patterns, skip.reason);
            std::cout << (pattern ? "SKIPPED, BUT PROVIDED: " : "skipped: ") << skip.test << " (" << skip.entry
                      << "): " << skip.reason << "\n";
            if (pattern) {
                ++failed;
                std::cout << "    this run provides what it lacked (matches \"" << pattern->text << "\")\n";
            }
        }
    }
    std::cout << count << " skipped test" << (count == 1 ? "" : "s") << " in " << files.size() << " result files";
    if (failed) std::cout << ", " << failed << " of them for a reason this run provides";
    std::cout << "\n";
    return failed ? 1 : 0;
}
