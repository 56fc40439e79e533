// The house's layers as one table of rules, shared by the checks over link
// lines and over includes. A rule names who it binds and what they must not
// reach; both are decided on a unit: a product target (its name and folder)
// or a project file (its path and the target that owns it). A new layer is a
// new row here, and both checks keep it at once.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace layers {

// One target as the build lists it (product-targets.txt).
struct Target {
    std::string kind;                // STATIC_LIBRARY, MODULE_LIBRARY, EXECUTABLE, ...
    std::string folder;              // its CMakeLists.txt's folder, from the source root, ending in "/"
    std::string file;                // the built archive, module or program
    std::vector<std::string> links;  // direct links: targets of the list and outside libraries
};
using Targets = std::map<std::string, Target>;

// The list the build writes: kind, name, folder, file, links joined by ",", tab-separated.
Targets readTargets(const std::string& path);

// Everything NAME links, followed through TARGETS to the end.
std::set<std::string> reached(const Targets& targets, const std::string& name);

// What a rule is decided on. For a target, PATH is its folder; for a file,
// the file's path from the source root and OWNER the target it belongs to.
struct Unit {
    std::string owner;  // a target's name, or an outside library's ("PkgConfig::GTK3"); may be empty for a file
    std::string path;   // empty for an outside library
    std::string kind;   // the owner's kind, when it is one of the listed targets
    bool file = false;
};

// The unit for link NAME (a listed target or an outside library).
Unit targetUnit(const Targets& targets, const std::string& name);

using Predicate = std::function<bool(const Unit&)>;

// A layer rule: no unit WHO applies to reaches a FORBIDDEN one.
struct LayerRule {
    std::string who;
    Predicate applies;
    Predicate forbidden;
};

const std::vector<LayerRule>& layerRules();

// Each link of TARGETS that breaks a rule, followed to the end, as "who: name reaches link".
std::vector<std::string> linkViolations(const Targets& targets);

}  // namespace layers
