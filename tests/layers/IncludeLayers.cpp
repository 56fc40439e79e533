#include "IncludeLayers.h"

#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <unordered_map>

#include "IncludeNames.h"
#include "platform/process/Process.h"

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

// The names of the files of the source tree and of the build folder: a
// file's real path (symbolic links followed) from the build folder when it
// lies there, else from the source root; empty for a file outside both or
// one that is not there. Each path is looked up once.
class Places {
public:
    Places(const std::string& sourceRoot, const std::string& buildDir)
        : root_(real(sourceRoot)), build_(real(buildDir)) {}

    std::string name(const fs::path& path) {
        const std::string key = path.lexically_normal().string();
        if (const auto found = names_.find(key); found != names_.end()) return found->second;
        std::string& name = names_[key];
        std::error_code error;
        const fs::path file = fs::canonical(path, error);
        if (error || !fs::is_regular_file(file, error)) return name;
        for (const fs::path* base : {&build_, &root_}) {
            const std::string relative = file.lexically_relative(*base).generic_string();
            if (relative.empty() || startsWith(relative, "..")) continue;
            name = relative;
            where_.emplace(name, file);
            if (base == &build_) shown_[name] = shownInBuild(file);
            break;
        }
        return name;
    }
    // Where the file named NAME lies.
    const fs::path& where(const std::string& name) const { return where_.at(name); }
    const std::map<std::string, std::string>& shown() const { return shown_; }

private:
    static fs::path real(const std::string& path) {
        std::error_code error;
        const fs::path found = fs::canonical(path, error);
        return error ? fs::path(path).lexically_normal() : found;
    }
    std::string shownInBuild(const fs::path& file) const {
        const std::string relative = file.lexically_relative(root_).generic_string();
        return relative.empty() || startsWith(relative, "..") ? file.string() : relative;
    }

    fs::path root_, build_;
    std::unordered_map<std::string, std::string> names_;
    std::map<std::string, fs::path> where_;
    std::map<std::string, std::string> shown_;
};

// One compile command: its object, the source it compiles, and where its
// includes are looked for (-I, -iquote, -isystem, -idirafter, in order).
struct Command {
    std::string object, source;
    std::vector<fs::path> includeFolders;
};

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

Command readCommand(const Json::Value& entry) {
    const fs::path directory = entry["directory"].asString();
    std::vector<std::string> arguments;
    if (entry["arguments"].isArray())
        for (const auto& argument : entry["arguments"]) arguments.push_back(argument.asString());
    else
        arguments = words(entry["command"].asString());
    Command command;
    command.source = (directory / entry["file"].asString()).lexically_normal().string();
    std::string object = entry["output"].asString();
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-o" && i + 1 < arguments.size() && object.empty()) object = arguments[i + 1];
        for (const char* flag : {"-I", "-iquote", "-isystem", "-idirafter"}) {
            if (!startsWith(argument, flag)) continue;
            const std::string folder = argument.size() > std::string(flag).size()
                                           ? argument.substr(std::string(flag).size())
                                       : i + 1 < arguments.size() ? arguments[++i]
                                                                  : std::string();
            if (!folder.empty()) command.includeFolders.push_back((directory / folder).lexically_normal());
            break;
        }
    }
    if (!object.empty()) command.object = (directory / object).lexically_normal().string();
    return command;
}

// One include line: its number and the name between its quotes or angle
// brackets (empty when something else follows the directive: a macro).
struct Directive {
    int line = 0;
    bool quoted = false;
    std::string name;
};

// LINE without its comments; IN_COMMENT says whether a block comment is open
// at its start, and then at its end.
std::string withoutComments(const std::string& line, bool& inComment) {
    std::string code;
    for (size_t at = 0; at < line.size();) {
        if (inComment) {
            const auto close = line.find("*/", at);
            if (close == std::string::npos) break;
            inComment = false;
            at = close + 2;
            code += ' ';
        } else if (line.compare(at, 2, "//") == 0) {
            break;
        } else if (line.compare(at, 2, "/*") == 0) {
            inComment = true;
            at += 2;
        } else if (line[at] == '"' || line[at] == '\'') {  // a literal, whose "/*" opens nothing
            const char quote = line[at];
            code += line[at++];
            while (at < line.size() && line[at] != quote) {
                if (line[at] == '\\' && at + 1 < line.size()) code += line[at++];
                code += line[at++];
            }
            if (at < line.size()) code += line[at++];
        } else {
            code += line[at++];
        }
    }
    return code;
}

// The include lines the compiler reads: none inside a comment or a `#if 0`
// block (up to its `#else`, `#elif` or `#endif`).
std::vector<Directive> directivesOf(const fs::path& file) {
    std::vector<Directive> found;
    std::ifstream in(file);
    std::string text;
    bool inComment = false;
    int skipped = 0;  // the depth of conditionals inside a `#if 0` block, from 1; 0 outside one
    for (int number = 1; std::getline(in, text); ++number) {
        const std::string line = withoutComments(text, inComment);
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line[at] != '#') continue;
        at = line.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos) continue;
        size_t end = at;
        while (end < line.size() && (std::isalpha(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
        const std::string keyword = line.substr(at, end - at);
        const bool opens = keyword == "if" || keyword == "ifdef" || keyword == "ifndef";
        if (skipped > 0) {
            if (opens)
                ++skipped;
            else if (keyword == "endif" || (skipped == 1 && (keyword == "else" || keyword == "elif")))
                --skipped;
            continue;
        }
        if (keyword == "if") {
            const auto condition = line.find_first_not_of(" \t", end);
            const auto last = line.find_last_not_of(" \t");
            if (condition != std::string::npos && line.substr(condition, last - condition + 1) == "0") skipped = 1;
            continue;
        }
        if (keyword != "include" && keyword != "import" && keyword != "include_next") continue;
        at = line.find_first_not_of(" \t", end);
        Directive directive{number, false, ""};
        if (at != std::string::npos && (line[at] == '"' || line[at] == '<')) {
            const auto close = line.find(line[at] == '"' ? '"' : '>', at + 1);
            directive.quoted = line[at] == '"';
            if (close != std::string::npos) directive.name = line.substr(at + 1, close - at - 1);
        }
        found.push_back(directive);
    }
    return found;
}

// The text of `ninja -C BUILD_DIR -t deps`: each object's line, then the
// files it read, indented.
std::string ninjaDeps(const std::string& buildDir) {
    platform::LaunchOptions options;
    options.arguments = {"ninja", "-C", buildDir, "-t", "deps"};
    options.searchPath = true;
    options.standardOutput = platform::ChildStream::pipe();
    auto child = platform::Process::start(options);
    if (!child) return {};
    auto out = child->readOutput(std::size_t(1) << 30);
    auto status = child->wait();
    return out && status && status->succeeded() ? *out : std::string();
}

// Object (absolute) -> the files it read, as the dependency records list them.
std::map<std::string, std::vector<std::string>> readDeps(const std::string& buildDir) {
    std::map<std::string, std::vector<std::string>> deps;
    std::istringstream lines(ninjaDeps(buildDir));
    std::vector<std::string>* current = nullptr;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        if (line[0] != ' ') {
            const auto colon = line.find(": #deps");
            current = colon == std::string::npos
                          ? nullptr
                          : &deps[(fs::path(buildDir) / line.substr(0, colon)).lexically_normal().string()];
            continue;
        }
        if (current) current->push_back(line.substr(line.find_first_not_of(' ')));
    }
    return deps;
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
        for (std::string folder = parentOf(file); !folder.empty();
             folder = parentOf(folder.substr(0, folder.size() - 1)))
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

// "file:line includes header", or "file reads header" where no include line names it.
std::string includeText(const IncludeGraph& graph, const std::string& file, int line, const std::string& header) {
    const std::string from = file.empty() ? std::string() : shownPath(graph, file);
    return line > 0 ? from + ":" + std::to_string(line) + " includes " + shownPath(graph, header)
                    : from + " reads " + shownPath(graph, header) +
                          " (the compiler's dependencies; no include line names it)";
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
            arrows[from->second].emplace(to->second, includeText(graph, file, line, header));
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
                for (std::string node = queue[at]; node != start; node = parent[node])
                    path.insert(path.begin() + 1, node);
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
std::string arrowText(const Evidence& evidence, const Targets& targets, const std::string& from,
                      const std::string& to) {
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
        for (const auto& name : path)
            text += (text.empty() ? "" : " -> ") + name + " (" + folderOf(targets, name) + ")";
        if (knot.size() + 1 > path.size()) {
            text += ", in a knot with";
            for (const auto& name : knot)
                if (std::find(path.begin(), path.end(), name) == path.end()) text += " " + name;
        }
        for (size_t step = 0; step + 1 < path.size(); ++step) {
            text += "\n    " + path[step] + " -> " + path[step + 1] + ": " +
                    arrowText(evidence, targets, path[step], path[step + 1]);
        }
        cycles.push_back(text);
    }
    return cycles;
}

// The files reached from FROM along the includes, FROM among them.
std::set<std::string> closureOf(const IncludeGraph& graph, const std::string& from) {
    std::set<std::string> reached{from};
    std::vector<std::string> pending{from};
    while (!pending.empty()) {
        const auto out = graph.includes.find(pending.back());
        pending.pop_back();
        if (out == graph.includes.end()) continue;
        for (const auto& [header, line] : out->second)
            if (reached.insert(header).second) pending.push_back(header);
    }
    return reached;
}

// The includes leading from FROM to TO, shortest first, as their texts joined.
std::string wayTo(const IncludeGraph& graph, const std::string& from, const std::string& to,
                  const std::set<std::pair<std::string, std::string>>& refused, bool& throughRefused) {
    std::map<std::string, std::string> parent;
    std::vector<std::string> queue{from};
    for (size_t at = 0; at < queue.size() && !parent.count(to); ++at) {
        const auto out = graph.includes.find(queue[at]);
        if (out == graph.includes.end()) continue;
        for (const auto& [header, line] : out->second)
            if (header != from && parent.emplace(header, queue[at]).second) queue.push_back(header);
    }
    if (!parent.count(to)) return shownPath(graph, from) + " reads it";
    std::vector<std::string> steps;
    for (std::string node = to; node != from; node = parent[node]) {
        const std::string& by = parent[node];
        throughRefused = throughRefused || refused.count({by, node});
        steps.insert(steps.begin(), includeText(graph, by, graph.includes.at(by).at(node), node));
    }
    std::string text;
    for (const auto& step : steps) text += (text.empty() ? "" : ", ") + step;
    return text;
}

// Reads the includes of the files PENDING, and of every project file they
// reach, into GRAPH (each searched with FOLDERS: the include folders of the
// source that reached it first). UNFOLLOWED gets the lines of includes
// spelled with something else than a name (a macro).
void readIncludes(IncludeGraph& graph, Places& places, std::vector<std::pair<std::string, const Command*>> pending,
                  std::map<std::string, std::vector<int>>& unfollowed) {
    while (!pending.empty()) {
        const auto [file, command] = pending.back();
        pending.pop_back();
        if (graph.includes.count(file)) continue;
        auto& includes = graph.includes[file];
        const fs::path where = places.where(file);
        for (const auto& directive : directivesOf(where)) {
            if (directive.name.empty()) {
                unfollowed[file].push_back(directive.line);
                continue;
            }
            std::string found;
            if (directive.quoted) found = places.name(where.parent_path() / directive.name);
            for (size_t i = 0; found.empty() && i < command->includeFolders.size(); ++i)
                found = places.name(command->includeFolders[i] / directive.name);
            if (found.empty() || found == file) continue;
            includes.emplace(found, directive.line);
            if (!graph.includes.count(found)) pending.emplace_back(found, command);
        }
    }
}

// Puts each file an object read that no include line leads to at the
// nearest file read before it with an include the lines do not name (a
// macro), at that include's line; else at the source, with no line.
void placeUnnamedReads(IncludeGraph& graph, const std::map<std::string, std::vector<int>>& unfollowed) {
    for (const auto& [source, reads] : graph.reads) {
        std::set<std::string> reached = closureOf(graph, source);
        for (size_t at = 0; at < reads.size(); ++at) {
            if (reached.count(reads[at])) continue;
            std::string by = source;
            int line = 0;
            for (size_t before = at + 1; before-- > 0;) {
                const std::string& file = before == 0 ? source : reads[before - 1];
                const auto lines = unfollowed.find(file);
                if (lines != unfollowed.end() && reached.count(file)) {
                    by = file;
                    line = lines->second.front();
                    break;
                }
            }
            graph.includes[by].emplace(reads[at], line);
            const auto more = closureOf(graph, reads[at]);
            reached.insert(more.begin(), more.end());
        }
    }
}

// The stale includes: of a file of one target, of a header of another of
// our libraries, whose names (or those of the headers it brings that no
// other include of the file brings) the file never mentions, nor the
// members of the classes it brings (a member's use needs the whole class,
// its bases too, whoever else brings them).
void findStaleIncludes(IncludeGraph& graph, const Targets& targets, Places& places) {
    std::map<std::string, FileNames> names;
    const auto namesOf = [&](const std::string& file) -> const FileNames& {
        if (const auto found = names.find(file); found != names.end()) return found->second;
        std::ifstream in(places.where(file));
        std::stringstream text;
        text << in.rdbuf();
        return names[file] = readNames(text.str());
    };
    std::map<std::string, std::set<std::string>> closures;
    const auto closure = [&](const std::string& file) -> const std::set<std::string>& {
        if (const auto found = closures.find(file); found != closures.end()) return found->second;
        return closures[file] = closureOf(graph, file);
    };
    for (const auto& [file, headers] : graph.includes) {
        const auto from = graph.owners.find(file);
        if (from == graph.owners.end() || from->second.empty()) continue;
        for (const auto& [header, line] : headers) {
            const auto to = graph.owners.find(header);
            if (line == 0 || to == graph.owners.end() || to->second == from->second || !targets.count(to->second) ||
                !isLibrary(targets.at(to->second)))
                continue;
            const FileNames& user = namesOf(file);
            if (usesNameOf(user, namesOf(header))) continue;
            std::set<std::string> elsewhere;
            for (const auto& [other, otherLine] : headers)
                if (other != header) elsewhere.insert(closure(other).begin(), closure(other).end());
            const auto& brought = closure(header);
            const bool used = std::any_of(brought.begin(), brought.end(), [&](const std::string& more) {
                return more != header &&
                       (elsewhere.count(more) ? usesMemberOf(user, namesOf(more)) : usesNameOf(user, namesOf(more)));
            });
            if (!used) graph.stale.emplace(file, header);
        }
    }
}

}  // namespace

std::string shownPath(const IncludeGraph& graph, const std::string& file) {
    const auto found = graph.shown.find(file);
    return found == graph.shown.end() ? file : found->second;
}

IncludeGraph readIncludeGraph(const std::string& sourceRoot, const std::string& buildDir, const Targets& targets,
                              const std::vector<std::string>& folders) {
    IncludeGraph graph;
    Places places(sourceRoot, buildDir);
    std::ifstream in(fs::path(buildDir) / "compile_commands.json");
    Json::Value entries;
    Json::CharReaderBuilder reader;
    std::string errors;
    if (!in || !Json::parseFromStream(reader, in, &entries, &errors) || !entries.isArray()) return graph;
    std::vector<Command> commands;
    for (const auto& entry : entries) commands.push_back(readCommand(entry));
    const auto deps = readDeps(buildDir);
    std::vector<std::pair<std::string, const Command*>> pending;
    for (const auto& command : commands) {
        const std::string file = places.name(command.source);
        const bool ours =
            std::any_of(folders.begin(), folders.end(), [&](const auto& folder) { return startsWith(file, folder); });
        if (file.empty() || !ours) continue;
        graph.owners[file] = targetOfObject(command.object);
        pending.emplace_back(file, &command);
        if (command.object.empty()) continue;
        // A precompiled header is no object to read symbols from.
        const bool precompiled = command.object.ends_with(".gch") || command.object.ends_with(".pch");
        if (!precompiled) {
            graph.objects[graph.owners[file]].push_back(command.object);
            graph.sources[command.object] = file;
        }
        const auto read = deps.find(command.object);
        if (read == deps.end()) {
            // Only the product's own targets are built before the check; a test's copy of a source may not be.
            if (targets.count(graph.owners[file])) graph.unread.push_back(command.object);
            continue;
        }
        auto& reads = graph.reads[file];
        std::set<std::string> seen{file};
        for (const auto& path : read->second) {
            const std::string name = places.name(fs::path(buildDir) / path);
            if (!name.empty() && seen.insert(name).second) {
                reads.push_back(name);
                pending.emplace_back(name, &command);
            }
        }
    }
    std::map<std::string, std::vector<int>> unfollowed;
    readIncludes(graph, places, pending, unfollowed);
    placeUnnamedReads(graph, unfollowed);
    graph.shown = places.shown();
    ownHeaders(graph, targets);
    findStaleIncludes(graph, targets, places);
    return graph;
}

std::vector<std::string> includeViolations(const IncludeGraph& graph, const Targets& targets) {
    std::map<std::string, Unit> units;
    for (const auto& [file, headers] : graph.includes) units[file] = fileUnit(graph, targets, file);
    std::vector<std::string> violations;
    std::set<std::pair<std::string, std::string>> refused;
    for (const auto& rule : layerRules())
        for (const auto& [file, headers] : graph.includes) {
            if (!rule.applies(units[file])) continue;
            for (const auto& [header, line] : headers)
                if (rule.forbidden(units[header])) {
                    violations.push_back(rule.who + ": " + includeText(graph, file, line, header));
                    refused.emplace(file, header);
                }
        }
    // What an object read counts for its source, however the includes between run.
    for (const auto& rule : layerRules())
        for (const auto& [source, reads] : graph.reads) {
            if (!rule.applies(units[source])) continue;
            for (const auto& file : reads) {
                if (!rule.forbidden(units[file])) continue;
                bool throughRefused = false;
                const std::string way = wayTo(graph, source, file, refused, throughRefused);
                if (!throughRefused)
                    violations.push_back(rule.who + ": " + shownPath(graph, source) + " reads " +
                                         shownPath(graph, file) + ": " + way);
            }
        }
    // A source counts for its folder's layer and for its target's: a lower
    // library compiles no source of a layer it must not reach.
    for (const auto& rule : layerRules())
        for (const auto& [object, source] : graph.sources) {
            const auto owner = graph.owners.find(source);
            if (owner == graph.owners.end() || !targets.count(owner->second)) continue;
            const Unit target = targetUnit(targets, owner->second);
            if (rule.applies(target) && rule.forbidden(fileUnit(graph, targets, source)))
                violations.push_back(rule.who + ": " + target.path + "CMakeLists.txt compiles " +
                                     shownPath(graph, source) + " into " + owner->second);
        }
    return violations;
}

std::vector<std::string> staleIncludes(const IncludeGraph& graph) {
    std::vector<std::string> stale;
    for (const auto& [file, header] : graph.stale)
        stale.push_back(includeText(graph, file, graph.includes.at(file).at(header), header) +
                        " and uses no name it declares");
    return stale;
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
    // from -> to: the target's files use a name of a header of it.
    std::map<std::string, std::set<std::string>> named;
    // from -> to -> its stale includes of it
    std::map<std::string, std::map<std::string, std::vector<std::string>>> stale;
    for (const auto& [file, headers] : graph.includes) {
        const auto from = graph.owners.find(file);
        if (from == graph.owners.end() || from->second.empty()) continue;
        for (const auto& [header, line] : headers) {
            const auto to = graph.owners.find(header);
            if (to == graph.owners.end() || to->second == from->second) continue;
            if (graph.stale.count({file, header}))
                stale[from->second][to->second].push_back(includeText(graph, file, line, header));
            else if (line != 0)
                named[from->second].insert(to->second);
        }
    }
    std::vector<std::string> unused;
    for (const auto& [name, target] : targets)
        for (const auto& link : target.links) {
            const auto found = targets.find(link);
            if (found == targets.end() || !isLibrary(found->second)) continue;
            const auto parts = partsOf(graph, targets, name);
            if (std::any_of(parts.begin(), parts.end(), [&](const auto& part) {
                    return (named.count(part) && named.at(part).count(link)) || symbols({part, link});
                }))
                continue;
            std::string text = target.folder + "CMakeLists.txt: " + name + " links " + link + " (" +
                               found->second.folder +
                               ") and uses none of it: none of its objects uses a symbol of it, no file of it a name "
                               "its headers declare";
            for (const auto& part : parts)
                if (stale.count(part) && stale.at(part).count(link))
                    for (const auto& include : stale.at(part).at(link)) text += "; stale: " + include;
            unused.push_back(text);
        }
    return unused;
}

}  // namespace layers
