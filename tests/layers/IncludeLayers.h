// The layers kept on includes. The build's compile_commands.json tells which
// target compiles each source (and into which object), and the compiler's
// dependency records (`ninja -t deps`) every file each object read, whatever
// spelled the include: a macro, `#import`, a generated header of the build
// folder, a symbolic link (each file is taken by its real path; one of the
// build folder by its path inside it, so a generated header belongs to the
// folder that generates it). The include lines of those files give the
// arrows their file and line: `"..."` from the including file's folder, then
// the compile command's include folders; `<...>` from the include folders,
// so `<desktop/...>` is checked as `"desktop/..."` is, and `<gtk/gtk.h>` is
// not ours; a line inside a comment or a `#if 0` block is none. A file read
// that no include line names (a macro's include) is
// put at the nearest file read before it with an include of that kind. A
// header belongs to the target that compiles its own source, or else to the
// lowest target of its folder. The rule table (LayerRules.h) is then applied
// to each include, as the link check applies it to each link, to every
// file each source's object read, so header-only code cannot reach up
// unseen, and to each source as compiled by its target. Cycles between our libraries, on includes or on link lines, are
// given arrow by arrow, each with the include behind it.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "LayerRules.h"

namespace layers {

// Files are named by their path from the source root, or from the build
// folder for the build's own (generated) files.
struct IncludeGraph {
    // file -> the project files it includes -> the include's line (0: read
    // by the compiler where no include line of the file names it)
    std::map<std::string, std::map<std::string, int>> includes;
    std::map<std::string, std::string> owners;                // file -> the target it belongs to
    std::map<std::string, std::vector<std::string>> objects;  // target -> its object files (absolute paths)
    std::map<std::string, std::string> sources;               // object file -> the source it compiles
    std::map<std::string, std::vector<std::string>> reads;    // source -> the project files its object read, in order
    std::map<std::string, std::string> shown;                 // a file of the build folder -> its path as shown
    // Includes of another library's header whose names the including file
    // never uses: file -> header.
    std::set<std::pair<std::string, std::string>> stale;
    std::vector<std::string> unread;  // objects the build recorded no dependencies of (not built yet)
};

// The graph of the product files (under FOLDERS) that BUILD_DIR's
// compile_commands.json lists, with every project file their objects read
// (BUILD_DIR's `ninja -t deps`). An unreadable list gives an empty graph.
IncludeGraph readIncludeGraph(const std::string& sourceRoot, const std::string& buildDir, const Targets& targets,
                              const std::vector<std::string>& folders = {"platform/", "common/", "desktop/", "tools/"});

// FILE as a person finds it: from the source root.
std::string shownPath(const IncludeGraph& graph, const std::string& file);

// Each include that breaks a rule, as "who: file:line includes header", and
// each file an object read that breaks a rule for its source, as "who:
// source reads header: " and the includes that lead there.
std::vector<std::string> includeViolations(const IncludeGraph& graph, const Targets& targets);

// Each stale include of another library's header, as "file:line includes
// header and uses no name it declares".
std::vector<std::string> staleIncludes(const IncludeGraph& graph);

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
// use: SYMBOLS finds no use by any of its parts, and no file of it (or of
// its parts) uses a name the library's headers declare (what a target uses
// of a library may be inline or a template alone; a stale include uses
// nothing); as "folder/CMakeLists.txt: from links to and uses none of it",
// with the stale includes that kept it.
std::vector<std::string> unusedLinks(const IncludeGraph& graph, const Targets& targets, const SymbolUse& symbols);

}  // namespace layers
