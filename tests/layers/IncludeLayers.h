// The layers kept on includes. The build's compile_commands.json tells which
// target compiles each source (and into which object); every project header
// those sources reach is read in turn: an include written with quotes or
// angle brackets that resolves to a file under the source root (angle
// brackets against the root, quotes against the including file's folder
// first, as the compiler searches), so `<desktop/...>` is checked as
// `"desktop/..."` is, and `<gtk/gtk.h>` is not ours. A header belongs to the
// target that compiles its own source, or else to the lowest target of its
// folder. The rule table (LayerRules.h) is then applied to each include, as
// the link check applies it to each link, so header-only code cannot reach up
// unseen. Cycles between our libraries, on includes or on link lines, are
// given arrow by arrow, each with the include behind it.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "LayerRules.h"

namespace layers {

struct IncludeGraph {
    std::map<std::string, std::map<std::string, int>> includes;  // file -> the project files it includes -> the include's line
    std::map<std::string, std::string> owners;                    // file -> the target it belongs to
    std::map<std::string, std::vector<std::string>> objects;      // target -> its object files (absolute paths)
};

// The graph of the product files (under FOLDERS) compile_commands.json lists,
// with every project header they reach. An unreadable list gives an empty graph.
IncludeGraph readIncludeGraph(const std::string& sourceRoot, const std::string& compileCommands, const Targets& targets,
                              const std::vector<std::string>& folders = {"platform/", "common/", "desktop/", "tools/"});

// Each include that breaks a rule, as "who: file:line includes header".
std::vector<std::string> includeViolations(const IncludeGraph& graph, const Targets& targets);

// Each cycle between libraries that the includes make, arrow by arrow.
std::vector<std::string> libraryCycles(const IncludeGraph& graph, const Targets& targets);

// Each cycle between our own targets that their link lines make, arrow by
// arrow, each with an include behind it or the CMakeLists.txt that makes it alone.
std::vector<std::string> linkCycles(const IncludeGraph& graph, const Targets& targets);

// A direct link from one of our targets to another.
struct Link {
    std::string from, to;
};

// NAME and the object libraries it links: compiled into it, they are not
// listed targets, and what their files include or use counts as NAME's.
std::set<std::string> partsOf(const IncludeGraph& graph, const Targets& targets, const std::string& name);

// Says whether FROM's own objects use a symbol TO defines (a use through a
// forward declaration, which no include shows).
using SymbolUse = std::function<bool(const Link&)>;

// Each direct link to one of our libraries that the linking target does not
// use: no file of it (or of its parts) includes a file of the library, and
// SYMBOLS finds no use by any of its parts either; as "folder/CMakeLists.txt: from links to and uses none of it".
std::vector<std::string> unusedLinks(const IncludeGraph& graph, const Targets& targets, const SymbolUse& symbols);

}  // namespace layers
