#include "IncludeLayers.h"

#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace layers {

namespace fs = std::filesystem;

namespace {

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string stemOf(const std::string& path) { return fs::path(path).replace_extension().string(); }

// The target whose object PATH is ("…/CMakeFiles/<target>.dir/…"); empty if none.
std::string targetOfObject(const std::string& object) {
    static const std::regex pattern(R"((^|/)CMakeFiles/([^/]+)\.dir/)");
    std::smatch match;
    return std::regex_search(object, match, pattern) ? match[2].str() : std::string();
}

// PATH from the source root, or empty when it lies outside it or is not a file.
std::string insideRoot(const fs::path& root, const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return {};
    const std::string relative = path.lexically_normal().lexically_relative(root).generic_string();
    return relative.empty() || startsWith(relative, "..") ? std::string() : relative;
}

// The project files FILE includes with quotes.
std::set<std::string> quotedIncludes(const fs::path& root, const std::string& file) {
    static const std::regex pattern(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::set<std::string> found;
    std::ifstream in(root / file);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch match;
        if (!std::regex_search(line, match, pattern)) continue;
        std::string resolved = insideRoot(root, root / match[1].str());
        if (resolved.empty()) resolved = insideRoot(root, (root / file).parent_path() / match[1].str());
        if (!resolved.empty()) found.insert(resolved);
    }
    return found;
}

// Of the targets NAMES, the one every other links (the lowest), else the first.
std::string lowest(const Targets& targets, const std::set<std::string>& names) {
    for (const auto& candidate : names) {
        bool belowAll = true;
        for (const auto& other : names)
            if (other != candidate && !reached(targets, other).count(candidate)) belowAll = false;
        if (belowAll) return candidate;
    }
    return names.empty() ? std::string() : *names.begin();
}

// Owners for the headers: the target that compiles the source beside them
// with the same name, else the lowest target compiling sources in their
// folder or the nearest folder above it that still holds what they include
// (a header-only header that includes a higher target's header of its folder
// goes up to that target).
void ownHeaders(IncludeGraph& graph, const Targets& targets) {
    std::map<std::string, std::string> byStem;
    std::map<std::string, std::set<std::string>> byFolder;
    std::set<std::string> headerOnly;
    for (const auto& [file, owner] : graph.owners) {
        byStem[stemOf(file)] = owner;
        byFolder[parentOf(file)].insert(owner);
    }
    for (const auto& [file, includes] : graph.includes) {
        if (graph.owners.count(file)) continue;
        if (const auto same = byStem.find(stemOf(file)); same != byStem.end()) {
            graph.owners[file] = same->second;
            continue;
        }
        for (std::string folder = parentOf(file); !folder.empty(); folder = parentOf(folder.substr(0, folder.size() - 1)))
            if (const auto found = byFolder.find(folder); found != byFolder.end()) {
                graph.owners[file] = lowest(targets, found->second);
                headerOnly.insert(file);
                break;
            }
    }
    for (bool raised = true; raised;) {
        raised = false;
        for (const auto& file : headerOnly)
            for (const auto& included : graph.includes[file]) {
                const auto owner = graph.owners.find(included);
                if (owner == graph.owners.end() || owner->second == graph.owners[file]) continue;
                const auto& folderTargets = byFolder[parentOf(file)];
                if (folderTargets.count(owner->second) && reached(targets, owner->second).count(graph.owners[file])) {
                    graph.owners[file] = owner->second;
                    raised = true;
                }
            }
    }
}

Unit fileUnit(const IncludeGraph& graph, const Targets& targets, const std::string& file) {
    const auto owner = graph.owners.find(file);
    Unit unit = owner == graph.owners.end() ? Unit{} : targetUnit(targets, owner->second);
    unit.path = file;
    unit.file = true;
    return unit;
}

}  // namespace

IncludeGraph readIncludeGraph(const std::string& sourceRoot, const std::string& compileCommands, const Targets& targets,
                              const std::vector<std::string>& folders) {
    const fs::path root = fs::path(sourceRoot).lexically_normal();
    IncludeGraph graph;
    std::ifstream in(compileCommands);
    Json::Value entries;
    Json::CharReaderBuilder reader;
    std::string errors;
    if (!in || !Json::parseFromStream(reader, in, &entries, &errors) || !entries.isArray()) return graph;
    std::vector<std::string> pending;
    for (const auto& entry : entries) {
        const fs::path directory = entry["directory"].asString();
        const std::string file = insideRoot(root, directory / entry["file"].asString());
        const bool ours = std::any_of(folders.begin(), folders.end(), [&](const auto& folder) { return startsWith(file, folder); });
        if (file.empty() || !ours) continue;
        // The object's path: "output" where the generator writes it, else the command's -o.
        std::string object = entry["output"].asString();
        if (object.empty()) {
            static const std::regex output(R"re((^|\s)-o\s+(\S+))re");
            std::smatch match;
            const std::string command = entry["command"].asString();
            if (std::regex_search(command, match, output)) object = match[2].str();
        }
        graph.owners[file] = targetOfObject(object);
        pending.push_back(file);
    }
    while (!pending.empty()) {
        const std::string file = pending.back();
        pending.pop_back();
        if (graph.includes.count(file)) continue;
        graph.includes[file] = quotedIncludes(root, file);
        for (const auto& header : graph.includes[file])
            if (!graph.includes.count(header)) pending.push_back(header);
    }
    ownHeaders(graph, targets);
    return graph;
}

std::vector<std::string> includeViolations(const IncludeGraph& graph, const Targets& targets) {
    std::vector<std::string> violations;
    for (const auto& rule : layerRules())
        for (const auto& [file, headers] : graph.includes) {
            const Unit from = fileUnit(graph, targets, file);
            if (!rule.applies(from)) continue;
            for (const auto& header : headers)
                if (rule.forbidden(fileUnit(graph, targets, header)))
                    violations.push_back(rule.who + ": " + file + " includes " + header);
        }
    return violations;
}

std::vector<std::string> libraryCycles(const IncludeGraph& graph, const Targets& targets) {
    // The libraries' graph: an arrow wherever a file of one includes a file of another.
    std::map<std::string, std::set<std::string>> arrows;
    for (const auto& [file, headers] : graph.includes) {
        const auto from = graph.owners.find(file);
        if (from == graph.owners.end()) continue;
        for (const auto& header : headers) {
            const auto to = graph.owners.find(header);
            if (to != graph.owners.end() && to->second != from->second) arrows[from->second].insert(to->second);
        }
    }
    // Strongly connected parts (Tarjan); each with more than one library is a cycle.
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::string> cycles;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& node) {
        index[node] = low[node] = next++;
        stack.push_back(node);
        onStack.insert(node);
        for (const auto& to : arrows[node]) {
            if (!index.count(to)) {
                visit(to);
                low[node] = std::min(low[node], low[to]);
            } else if (onStack.count(to)) {
                low[node] = std::min(low[node], index[to]);
            }
        }
        if (low[node] != index[node]) return;
        std::vector<std::string> part;
        std::string member;
        do {
            member = stack.back();
            stack.pop_back();
            onStack.erase(member);
            part.push_back(member);
        } while (member != node);
        if (part.size() < 2) return;
        std::string text;
        for (const auto& name : part) {
            const auto found = targets.find(name);
            text += (text.empty() ? "" : " <-> ") + name + " (" + (found == targets.end() ? "?" : found->second.folder) + ")";
        }
        cycles.push_back(text);
    };
    for (const auto& [file, owner] : graph.owners)
        if (!index.count(owner)) visit(owner);
    return cycles;
}

}  // namespace layers
