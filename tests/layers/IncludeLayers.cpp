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

// The project files FILE includes, each with the line of its first include:
// quoted names from FILE's folder, then from the root; angle-bracket names
// from the root (the one include path of ours every target has).
std::map<std::string, int> projectIncludes(const fs::path& root, const std::string& file) {
    static const std::regex pattern(R"re(^\s*#\s*include\s*(["<])([^">]+)[">])re");
    std::map<std::string, int> found;
    std::ifstream in(root / file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, pattern)) continue;
        std::string resolved;
        if (match[1] == "\"") resolved = insideRoot(root, (root / file).parent_path() / match[2].str());
        if (resolved.empty()) resolved = insideRoot(root, root / match[2].str());
        if (!resolved.empty()) found.emplace(resolved, number);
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
            for (const auto& [included, line] : graph.includes[file]) {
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

bool isLibrary(const Target& target) { return target.kind == "STATIC_LIBRARY" || target.kind == "SHARED_LIBRARY"; }

using Arrows = std::map<std::string, std::set<std::string>>;
// from -> to -> the first include behind the arrow, as "file:line includes header".
using Evidence = std::map<std::string, std::map<std::string, std::string>>;

// The arrows the includes make between targets, each with its first include.
Evidence includeArrows(const IncludeGraph& graph) {
    Evidence arrows;
    for (const auto& [file, headers] : graph.includes) {
        const auto from = graph.owners.find(file);
        if (from == graph.owners.end() || from->second.empty()) continue;
        for (const auto& [header, line] : headers) {
            const auto to = graph.owners.find(header);
            if (to == graph.owners.end() || to->second.empty() || to->second == from->second) continue;
            arrows[from->second].emplace(to->second, file + ":" + std::to_string(line) + " includes " + header);
        }
    }
    return arrows;
}

// The strongly connected parts of ARROWS (Tarjan) with more than one member.
std::vector<std::set<std::string>> knots(const Arrows& arrows) {
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::set<std::string>> found;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& node) {
        index[node] = low[node] = next++;
        stack.push_back(node);
        onStack.insert(node);
        if (const auto out = arrows.find(node); out != arrows.end())
            for (const auto& to : out->second) {
                if (!index.count(to)) {
                    visit(to);
                    low[node] = std::min(low[node], low[to]);
                } else if (onStack.count(to)) {
                    low[node] = std::min(low[node], index[to]);
                }
            }
        if (low[node] != index[node]) return;
        std::set<std::string> part;
        std::string member;
        do {
            member = stack.back();
            stack.pop_back();
            onStack.erase(member);
            part.insert(member);
        } while (member != node);
        if (part.size() > 1) found.push_back(part);
    };
    for (const auto& [node, out] : arrows)
        if (!index.count(node)) visit(node);
    return found;
}

// The shortest way from the first member of KNOT around to itself, inside it.
std::vector<std::string> closedPath(const Arrows& arrows, const std::set<std::string>& knot) {
    const std::string start = *knot.begin();
    std::map<std::string, std::string> parent;
    std::vector<std::string> queue{start};
    for (size_t at = 0; at < queue.size(); ++at) {
        const auto out = arrows.find(queue[at]);
        if (out == arrows.end()) continue;
        for (const auto& to : out->second) {
            if (!knot.count(to)) continue;
            if (to == start) {
                std::vector<std::string> path{start};
                for (std::string node = queue[at]; node != start; node = parent[node]) path.insert(path.begin() + 1, node);
                path.push_back(start);
                return path;
            }
            if (parent.emplace(to, queue[at]).second) queue.push_back(to);
        }
    }
    return {};
}

std::string folderOf(const Targets& targets, const std::string& name) {
    const auto found = targets.find(name);
    return found == targets.end() ? "?" : found->second.folder;
}

// The include behind the arrow FROM -> TO, or the link line that alone makes it.
std::string arrowText(const Evidence& evidence, const Targets& targets, const std::string& from, const std::string& to) {
    if (const auto out = evidence.find(from); out != evidence.end())
        if (const auto include = out->second.find(to); include != out->second.end()) return include->second;
    return folderOf(targets, from) + "CMakeLists.txt links it, and no file of " + from + " includes one of it";
}

// Each knot of ARROWS as one closed path, and under it each arrow with the
// include behind it, or the CMakeLists.txt that makes it without one.
std::vector<std::string> describeCycles(const Arrows& arrows, const Evidence& evidence, const Targets& targets) {
    std::vector<std::string> cycles;
    for (const auto& knot : knots(arrows)) {
        const auto path = closedPath(arrows, knot);
        std::string text;
        for (const auto& name : path) text += (text.empty() ? "" : " -> ") + name + " (" + folderOf(targets, name) + ")";
        if (knot.size() + 1 > path.size()) {
            text += ", in a knot with";
            for (const auto& name : knot)
                if (std::find(path.begin(), path.end(), name) == path.end()) text += " " + name;
        }
        for (size_t step = 0; step + 1 < path.size(); ++step) {
            text += "\n    " + path[step] + " -> " + path[step + 1] + ": " + arrowText(evidence, targets, path[step], path[step + 1]);
        }
        cycles.push_back(text);
    }
    return cycles;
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
        if (!object.empty()) graph.objects[graph.owners[file]].push_back((directory / object).lexically_normal().string());
        pending.push_back(file);
    }
    while (!pending.empty()) {
        const std::string file = pending.back();
        pending.pop_back();
        if (graph.includes.count(file)) continue;
        graph.includes[file] = projectIncludes(root, file);
        for (const auto& [header, line] : graph.includes[file])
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
            for (const auto& [header, line] : headers)
                if (rule.forbidden(fileUnit(graph, targets, header)))
                    violations.push_back(rule.who + ": " + file + ":" + std::to_string(line) + " includes " + header);
        }
    return violations;
}

std::vector<std::string> libraryCycles(const IncludeGraph& graph, const Targets& targets) {
    const auto evidence = includeArrows(graph);
    Arrows arrows;
    for (const auto& [from, to] : evidence)
        for (const auto& [target, text] : to) arrows[from].insert(target);
    return describeCycles(arrows, evidence, targets);
}

std::vector<std::string> linkCycles(const IncludeGraph& graph, const Targets& targets) {
    Arrows arrows;
    for (const auto& [name, target] : targets)
        for (const auto& link : target.links)
            if (targets.count(link) && link != name) arrows[name].insert(link);
    return describeCycles(arrows, includeArrows(graph), targets);
}

std::set<std::string> partsOf(const IncludeGraph& graph, const Targets& targets, const std::string& name) {
    std::set<std::string> parts{name};
    if (const auto found = targets.find(name); found != targets.end())
        for (const auto& link : found->second.links)
            if (!targets.count(link) && graph.objects.count(link)) parts.insert(link);
    return parts;
}

std::vector<std::string> unusedLinks(const IncludeGraph& graph, const Targets& targets, const SymbolUse& symbols) {
    const auto evidence = includeArrows(graph);
    const auto includes = [&](const std::string& from, const std::string& to) {
        const auto out = evidence.find(from);
        return out != evidence.end() && out->second.count(to) != 0;
    };
    std::vector<std::string> unused;
    for (const auto& [name, target] : targets)
        for (const auto& link : target.links) {
            const auto found = targets.find(link);
            if (found == targets.end() || !isLibrary(found->second)) continue;
            const auto parts = partsOf(graph, targets, name);
            if (std::any_of(parts.begin(), parts.end(), [&](const auto& part) { return includes(part, link) || symbols({part, link}); }))
                continue;
            unused.push_back(target.folder + "CMakeLists.txt: " + name + " links " + link + " (" + found->second.folder +
                             ") and uses none of it: no file of it includes one of " + link + ", none of its objects uses a symbol of it");
        }
    return unused;
}

}  // namespace layers
