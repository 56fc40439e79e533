/*
 * Draws the targets as a text table, highest level first, and finds or replaces that table in a
 * document. levels gives each target its height over the targets it links, layersDiagram groups
 * them by level and top folder, and levelLines lays each level out in columns. diagramIn and
 * withDiagram both rest on span, so they read and write the same stretch between the markers and
 * pass on the same error.
 */
#include "LayersDiagram.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace layers {

namespace {

constexpr std::size_t kWidth = 110;
constexpr std::size_t kNumberWidth = 4;   // a level's number, right-aligned
constexpr std::size_t kFolderColumn = 7;  // where the top folder's name starts
constexpr std::size_t kNamesColumn = 17;  // where the targets start

// The level of each target: 0 without links of ours, else one above the highest it links.
std::map<std::string, int> levels(const Targets& targets) {
    std::map<std::string, int> level;
    std::set<std::string> visiting;  // a cycle (refused by the link check) counts once
    // A link's level is worked out before the target's own and kept in LEVEL. With c linking
    // nothing, b linking c and a linking both, c gets 0, b 1 and a 2.
    std::function<int(const std::string&)> of = [&](const std::string& name) {
        if (const auto found = level.find(name); found != level.end()) return found->second;
        // The link that closes a cycle adds nothing to the height: for a and b linking each other,
        // starting at a, b gets 0 and a gets 1.
        if (!visiting.insert(name).second) return -1;
        int highest = -1;
        for (const auto& link : targets.at(name).links)
            if (targets.count(link) && link != name) highest = std::max(highest, of(link));
        visiting.erase(name);
        return level[name] = highest + 1;
    };
    for (const auto& [name, target] : targets) of(name);
    return level;
}

std::string topFolder(const Target& target) { return target.folder.substr(0, target.folder.find('/') + 1); }

// A level's lines: its number, then a line for each top folder with its targets, wrapped.
std::string levelLines(int level, const std::map<std::string, std::set<std::string>>& byFolder) {
    std::string text;
    std::string number = std::to_string(level);
    for (const auto& [folder, names] : byFolder) {
        std::string line = std::string(kNumberWidth - std::min(kNumberWidth, number.size()), ' ') + number;
        line += std::string(kFolderColumn - line.size(), ' ') + folder.substr(0, folder.size() - 1);
        // At least one space follows the folder, even when its name runs past the column where the
        // targets start.
        line += std::string(kNamesColumn - std::min(kNamesColumn - 1, line.size()), ' ');
        const std::size_t start = line.size();
        for (const auto& name : names) {
            // The first name on a line is placed however long it is. A line of 100 characters
            // takes a name of 9 (110 with the space) but not one of 10.
            if (line.size() > start && line.size() + 1 + name.size() > kWidth) {
                text += line + "\n";
                line = std::string(start, ' ');
            }
            line += (line.size() > start ? " " : "") + name;
        }
        text += line + "\n";
        // Later folders of the same level get blanks in place of the number.
        number.clear();
    }
    return text;
}

std::size_t afterLine(const std::string& text, std::size_t at) {
    const auto end = text.find('\n', at);
    return end == std::string::npos ? text.size() : end + 1;
}

// Where the diagram starts (after the begin marker's line) and ends (at the end marker).
platform::Expected<std::pair<std::size_t, std::size_t>> span(const std::string& document) {
    const auto begin = document.find(kDiagramBegin);
    const auto end = document.find(kDiagramEnd);
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return platform::Error{kDiagramErrorDomain, kNoMarkers,
                               std::string("no diagram between \"") + kDiagramBegin + "\" and \"" + kDiagramEnd + "\""};
    return std::make_pair(afterLine(document, begin), end);
}

}  // namespace

std::string layersDiagram(const Targets& targets) {
    std::map<int, std::map<std::string, std::set<std::string>>, std::greater<>> byLevel;
    for (const auto& [name, level] : levels(targets)) byLevel[level][topFolder(targets.at(name))].insert(name);
    std::string text = "```\nlevel  folder    targets (each links only targets on lower levels)\n";
    for (const auto& [level, byFolder] : byLevel) text += levelLines(level, byFolder);
    return text + "```\n";
}

platform::Expected<std::string> diagramIn(const std::string& document) {
    const auto where = span(document);
    if (!where) return where.error();
    return document.substr(where->first, where->second - where->first);
}

// The begin marker's line and the end marker are kept, so the result can be filled again.
platform::Expected<std::string> withDiagram(const std::string& document, const std::string& diagram) {
    const auto where = span(document);
    if (!where) return where.error();
    return document.substr(0, where->first) + diagram + document.substr(where->second);
}

}  // namespace layers
