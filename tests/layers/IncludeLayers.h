// The layers kept on includes. The build's compile_commands.json tells which
// target compiles each source; every project header those sources reach
// (`#include "..."` resolved against the source root, or the including
// file's folder) is read in turn, and belongs to the target that compiles
// its own source, or else to the lowest target of its folder. The rule table
// (LayerRules.h) is then applied to each include, as the link check applies
// it to each link, so header-only code cannot reach up unseen.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "LayerRules.h"

namespace layers {

struct IncludeGraph {
    std::map<std::string, std::set<std::string>> includes;  // file -> the project files it includes (paths from the root)
    std::map<std::string, std::string> owners;               // file -> the target it belongs to
};

// The graph of the product files (under FOLDERS) compile_commands.json lists,
// with every project header they reach. An unreadable list gives an empty graph.
IncludeGraph readIncludeGraph(const std::string& sourceRoot, const std::string& compileCommands, const Targets& targets,
                              const std::vector<std::string>& folders = {"platform/", "common/", "desktop/", "tools/"});

// Each include that breaks a rule, as "who: file includes header".
std::vector<std::string> includeViolations(const IncludeGraph& graph, const Targets& targets);

// Each cycle between libraries that the includes make, as the libraries' folders around it.
std::vector<std::string> libraryCycles(const IncludeGraph& graph, const Targets& targets);

}  // namespace layers
