// The link lines keep the house's layers. Every product library, program and
// module is read from the list the build writes (product-targets.txt: kind,
// name, folder, built file, direct links); nothing here names the libraries
// to check. Checked: no link runs up the house (the rule table of
// LayerRules.h over each target's links, followed to the end; the include
// check in IncludeLayersTest.cpp applies the same table), no two of our
// targets link each other however far round, each link to one of our
// libraries is used (a symbol of it that the target's own objects use: nm,
// or a name its headers declare that a file of the target uses; a stale
// include uses nothing), no archive or module uses another product
// library's code without linking it and nothing of the product looks a symbol
// up by name (nm), the menu-bar program loads no web
// engine and no media decoder and the tools no GUI library (ldd, readelf),
// no library links an outside library it uses nothing of (nm), the logging
// front end links no protobuf, service control reaches nothing of the
// service link or the client shell, and the privileged tool holds service
// control alone, with no windowing or network library. binutils and ldd run
// without a shell.

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IncludeLayers.h"
#include "LayerRules.h"
#include "platform/process/Process.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Symbols = std::set<std::string>;

// The standard output of PROGRAM run with ARGUMENTS; empty when it fails.
std::string outputOf(const std::string& program, const std::vector<std::string>& arguments) {
    platform::LaunchOptions options;
    options.arguments = {program};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.standardOutput = platform::ChildStream::pipe();
    auto child = platform::Process::start(options);
    if (!child) return {};
    auto out = child->readOutput();
    auto status = child->wait();
    return out && status && status->succeeded() ? *out : std::string();
}

// Global symbols of FILES (archives, objects or programs) whose nm type is one of TYPES.
Symbols symbolsOf(const std::vector<std::string>& files, const std::string& types, bool undefinedOnly) {
    std::vector<std::string> arguments = {"-g", "-P", undefinedOnly ? "--undefined-only" : "--defined-only"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const std::string out = outputOf("/usr/bin/nm", arguments);
    Symbols symbols;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, type;
        if (fields >> name >> type && type.size() == 1 && types.find(type[0]) != std::string::npos)
            symbols.insert(name);
    }
    return symbols;
}

// Code and data that only FILE defines (weak, inline and template symbols left out).
Symbols strongDefinitions(const std::string& file) { return symbolsOf({file}, "TDBR", false); }
Symbols references(const std::string& file) { return symbolsOf({file}, "U", true); }

Symbols common(const Symbols& a, const Symbols& b) {
    Symbols both;
    for (const auto& name : a)
        if (b.count(name)) both.insert(name);
    return both;
}

std::string listed(const Symbols& symbols) {
    std::string text;
    for (const auto& name : symbols) text += "\n  " + name;
    return text;
}

using layers::reached;
using layers::Targets;

const Targets& productTargets() {
    static const Targets targets = layers::readTargets(PRODUCT_TARGETS);
    return targets;
}

const std::string& fileOf(const std::string& name) {
    static const std::string none;
    const auto found = productTargets().find(name);
    return found == productTargets().end() ? none : found->second.file;
}

const layers::IncludeGraph& productGraph() {
    static const auto graph =
        layers::readIncludeGraph(testsupport::sourceDir(), testsupport::buildDir(), productTargets());
    return graph;
}

class LibraryLayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto* symbols : {&control, &link, &shell}) ASSERT_FALSE(symbols->empty()) << "nm read nothing";
    }
    const Symbols control = strongDefinitions(fileOf("velmora_servicecontrol"));
    const Symbols link = strongDefinitions(fileOf("velmora_servicelink"));
    const Symbols shell = strongDefinitions(fileOf("velmora_clientshell"));
};

}  // namespace

TEST_F(LibraryLayersTest, EachLibraryReachesOnlyDownwards) {
    const Symbols controlNeeds = references(fileOf("velmora_servicecontrol"));
    EXPECT_EQ(common(controlNeeds, link), Symbols{})
        << "service control reaches the service link:" << listed(common(controlNeeds, link));
    EXPECT_EQ(common(controlNeeds, shell), Symbols{})
        << "service control reaches the shell:" << listed(common(controlNeeds, shell));
    const Symbols linkNeeds = references(fileOf("velmora_servicelink"));
    EXPECT_EQ(common(linkNeeds, shell), Symbols{})
        << "the service link reaches the shell:" << listed(common(linkNeeds, shell));
    EXPECT_FALSE(common(linkNeeds, control).empty())
        << "the service link asks service control whether the service runs";
}

TEST_F(LibraryLayersTest, PrivilegedToolHoldsServiceControlAlone) {
    const Symbols tool = strongDefinitions(fileOf("VelmoraDaemonHelper"));
    EXPECT_FALSE(common(tool, control).empty());
    EXPECT_EQ(common(tool, link), Symbols{}) << listed(common(tool, link));
    EXPECT_EQ(common(tool, shell), Symbols{}) << listed(common(tool, shell));

    const std::string dynamic = outputOf("/usr/bin/readelf", {"-d", "-W", fileOf("VelmoraDaemonHelper")});
    ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos);
    std::istringstream lines(dynamic);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        for (const char* library : {"gtk", "gdk", "webkit", "javascriptcore", "soup", "curl", "appindicator"})
            EXPECT_EQ(line.find(library), std::string::npos) << line;
    }
}

namespace {

// The shared objects the dynamic loader maps for PROGRAM.
std::string loadedLibraries(const std::string& program) { return outputOf("/usr/bin/ldd", {program}); }

// The libraries FILE names as needed (DT_NEEDED), read once per file.
const std::vector<std::string>& neededBy(const std::string& file) {
    static std::map<std::string, std::vector<std::string>> read;
    if (const auto found = read.find(file); found != read.end()) return found->second;
    auto& needed = read[file];
    std::istringstream lines(outputOf("/usr/bin/readelf", {"-d", "-W", file}));
    std::string line;
    while (std::getline(lines, line)) {
        const auto open = line.find("(NEEDED)") == std::string::npos ? std::string::npos : line.find('[');
        const auto close = line.rfind(']');
        if (open != std::string::npos && close != std::string::npos && close > open)
            needed.push_back(line.substr(open + 1, close - open - 1));
    }
    return needed;
}

// The libraries PROGRAM loads, followed from its own needs down, without
// those that come only through a library whose name starts with one of
// LEFT_OUT (which is still listed). Paths come from ldd.
std::set<std::string> loadedThrough(const std::string& program, const std::vector<std::string>& leftOut) {
    std::map<std::string, std::string> paths;
    std::istringstream lines(loadedLibraries(program));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, arrow, path;
        if (fields >> name >> arrow >> path && arrow == "=>") paths[name] = path;
    }
    std::set<std::string> loaded;
    std::vector<std::string> pending = neededBy(program);
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        if (!loaded.insert(name).second) continue;
        const bool followed = std::none_of(leftOut.begin(), leftOut.end(),
                                           [&](const std::string& prefix) { return name.rfind(prefix, 0) == 0; });
        if (followed && paths.count(name))
            for (const auto& more : neededBy(paths[name])) pending.push_back(more);
    }
    return loaded;
}

// Debian's media decoders bring windowing libraries of their own (SVG
// pictures through librsvg, which draws with cairo and pango; Blu-ray
// subtitles with fontconfig): those are theirs, not the tools'.
const std::vector<std::string> kDecoders = {"libavcodec.", "libavformat.", "libavdevice.", "libavfilter."};
const std::vector<std::string> kGuiLibraries = {"libgtk",   "libgdk",        "libcairo",
                                                "libpango", "libfontconfig", "libwebkit"};

}  // namespace

TEST(ProductTargetsTest, ToolsLoadNoGuiLibrary) {
    const auto client = loadedThrough(fileOf("VelmoraClient"), kDecoders);
    for (const char* library : {"libgtk-3.", "libcairo.", "libpango-1.0.", "libfontconfig."})
        EXPECT_TRUE(std::any_of(client.begin(), client.end(),
                                [&](const std::string& name) { return name.rfind(library, 0) == 0; }))
            << "the check does not see " << library << " under the client's GTK";
    int tools = 0;
    for (const auto& [name, target] : productTargets()) {
        if (target.kind != "EXECUTABLE" || target.folder.rfind("tools/", 0) != 0) continue;
        ++tools;
        for (const auto& library : loadedThrough(target.file, kDecoders))
            for (const auto& gui : kGuiLibraries) EXPECT_NE(library.rfind(gui, 0), 0u) << name << " loads " << library;
    }
    EXPECT_TRUE(productTargets().count("music-library"));
    EXPECT_GT(tools, 5);
}

// The tools talk to no sync service: none but the service's stand-in loads
// protobuf (readelf, followed through the libraries they load), and the music
// tool holds none of the service link's code (nm); the rule table keeps their
// link lines free of both.
TEST_F(LibraryLayersTest, ToolsLoadNoProtobufAndHoldNoServiceLink) {
    const auto isProtobuf = [](const std::string& name) { return name.rfind("libprotobuf", 0) == 0; };
    const auto standIn = loadedThrough(fileOf("velmorad"), kDecoders);
    EXPECT_TRUE(std::any_of(standIn.begin(), standIn.end(), isProtobuf)) << "the check does not see protobuf";
    for (const auto& [name, target] : productTargets()) {
        if (target.kind != "EXECUTABLE" || target.folder.rfind("tools/", 0) != 0 || name == "velmorad") continue;
        for (const auto& library : loadedThrough(target.file, kDecoders))
            EXPECT_FALSE(isProtobuf(library)) << name << " loads " << library;
    }
    const Symbols tool = strongDefinitions(fileOf("music-library"));
    ASSERT_FALSE(tool.empty()) << "nm read nothing of music-library";
    EXPECT_EQ(common(tool, link), Symbols{})
        << "music-library holds the service link's code:" << listed(common(tool, link));
    EXPECT_EQ(common(tool, control), Symbols{})
        << "music-library holds service control's code:" << listed(common(tool, control));
}

TEST(ProductTargetsTest, ListedFromTheBuildWithTheirFiles) {
    const Targets& targets = productTargets();
    ASSERT_GT(targets.size(), 20u) << "the build's list " << PRODUCT_TARGETS << " is missing or short";
    for (const char* name :
         {"velmora_clientshell", "velmora_client_menubar_shared", "velmora_userstore", "velmora_servicelink",
          "velmora_servicecontrol", "velmora_platform_gtk", "VelmoraClient", "VelmoraMenubar", "VelmoraDaemonHelper"})
        EXPECT_TRUE(targets.count(name)) << name;
    for (const auto& [name, target] : targets)
        EXPECT_TRUE(std::filesystem::exists(target.file)) << name << ": " << target.file;
}

TEST(ProductTargetsTest, NoLinkRunsUpTheHouse) {
    for (const auto& rule : layers::layerRules()) {
        const bool applied = std::any_of(productTargets().begin(), productTargets().end(), [&](const auto& target) {
            return rule.applies(layers::targetUnit(productTargets(), target.first));
        });
        EXPECT_TRUE(applied) << "no target is " << rule.who;
    }
    const auto violations = layers::linkViolations(productTargets());
    EXPECT_TRUE(violations.empty()) << listed(Symbols(violations.begin(), violations.end()));
}

namespace {

// Runs PROGRAM (found on the path) with ARGUMENTS; says whether it succeeded.
bool ran(const std::string& program, const std::vector<std::string>& arguments) {
    platform::LaunchOptions options;
    options.arguments = {program};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.searchPath = true;
    options.standardOutput = platform::ChildStream::null();
    const auto status = platform::Process::run(options);
    return status && status->succeeded();
}

}  // namespace

// The build lists each target's links however its CMakeLists.txt writes them:
// a small project of a tool's library and service control, configured with
// the house's own listing (ProductTargets.cmake), fails the link rules for
// each planted spelling of the tool's link to service control.
TEST(ProductTargetsTest, EverySpellingOfAnUpwardLinkFails) {
    struct Case {
        const char* name;
        std::string link;                   // the tool library's link line
        std::vector<std::string> expected;  // the violations
    };
    const std::vector<std::string> upward = {
        "the tools but the stand-in service (no service link, service control or protobuf): velmora_music_tool "
        "reaches velmora_servicecontrol",
        "the tools' libraries (no window, no client): velmora_music_tool reaches velmora_servicecontrol"};
    const std::vector<Case> cases = {
        {"no link", "", {}},
        {"a private link", "target_link_libraries(velmora_music_tool PRIVATE velmora_servicecontrol)", upward},
        {"an interface link", "target_link_libraries(velmora_music_tool INTERFACE velmora_servicecontrol)", upward},
        {"a link-only link", "target_link_libraries(velmora_music_tool PUBLIC $<LINK_ONLY:velmora_servicecontrol>)",
         upward},
        {"a link through a link feature",
         "target_link_libraries(velmora_music_tool INTERFACE $<LINK_LIBRARY:WHOLE_ARCHIVE,velmora_servicecontrol>)",
         upward},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string root = testsupport::makeTempDir("links");
        const std::string control = "desktop/VelmoraClient/Sources/DaemonControl/";
        testsupport::writeFile(root + "/" + control + "KXDaemonController.cpp", "int control() { return 1; }\n");
        testsupport::writeFile(root + "/" + control + "CMakeLists.txt",
                               "add_library(velmora_servicecontrol STATIC KXDaemonController.cpp)\n");
        testsupport::writeFile(root + "/tools/music-library/Scan.cpp", "int scan() { return 2; }\n");
        testsupport::writeFile(root + "/tools/music-library/CMakeLists.txt",
                               "add_library(velmora_music_tool STATIC Scan.cpp)\n" + test.link + "\n");
        testsupport::writeFile(root + "/CMakeLists.txt",
                               "cmake_minimum_required(VERSION 3.25)\nproject(planted CXX)\n"
                               "add_subdirectory(" +
                                   control +
                                   ")\nadd_subdirectory(tools/music-library)\n"
                                   "include(" +
                                   testsupport::sourceDir() +
                                   "/tests/layers/ProductTargets.cmake)\n"
                                   "velmora_write_product_targets(${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} listed)\n");
        ASSERT_TRUE(ran("cmake", {"-S", root, "-B", root + "/build", "-G", "Ninja"}))
            << "the project's configure failed";
        const auto targets = layers::readTargets(root + "/build/product-targets.txt");
        ASSERT_EQ(targets.size(), 2u);
        const auto violations = layers::linkViolations(targets);
        EXPECT_EQ(violations, test.expected);
    }
}

// The link lines make no cycle between our targets, and each link to one of
// our libraries is used: the linking target's own objects use a symbol the
// library defines (also a function declared where it is called, which no
// include shows), or its files use a name the library's headers declare.
TEST(ProductTargetsTest, NoLinkCycleNorUnusedLink) {
    const auto& graph = productGraph();
    ASSERT_GT(graph.objects.size(), 20u) << "compile_commands.json is missing or short";
    const auto cycles = layers::linkCycles(graph, productTargets());
    EXPECT_TRUE(cycles.empty()) << listed(Symbols(cycles.begin(), cycles.end()));
    std::map<std::string, Symbols> needs, defines;
    const auto unused = layers::unusedLinks(graph, productTargets(), [&](const layers::Link& link) {
        const auto objects = graph.objects.find(link.from);
        if (objects == graph.objects.end()) return false;
        if (!needs.count(link.from)) needs[link.from] = symbolsOf(objects->second, "U", true);
        if (!defines.count(link.to)) defines[link.to] = strongDefinitions(fileOf(link.to));
        return !common(needs[link.from], defines[link.to]).empty();
    });
    Symbols refused(unused.begin(), unused.end());
    EXPECT_TRUE(refused.empty()) << listed(refused);
}

namespace {

std::string demangled(const std::string& symbol) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? std::string(name.get()) : symbol;
}

using Owners = std::map<std::string, std::set<std::string>>;  // symbol -> the product libraries defining it

// The rules of the layer table a use by FILE (of target USER) of library
// OWNER breaks; when none, the link check's own: a library links what it uses.
std::string rulesBroken(const std::string& user, const std::string& file, const std::string& owner) {
    layers::Unit from = layers::targetUnit(productTargets(), user);
    if (!file.empty()) {
        from.path = file;
        from.file = true;
    }
    const layers::Unit to = layers::targetUnit(productTargets(), owner);
    std::string broken;
    for (const auto& rule : layers::layerRules())
        if (rule.applies(from) && rule.forbidden(to) && broken.find(rule.who) == std::string::npos)
            broken += (broken.empty() ? "" : "; ") + rule.who;
    return broken.empty() ? "a library links the libraries whose code it uses" : broken;
}

// The sources of OBJECTS that use each of SYMBOLS (nm), shown from the source root.
std::map<std::string, std::set<std::string>> usersOf(const layers::IncludeGraph& graph,
                                                     const std::vector<std::string>& objects, const Symbols& symbols) {
    std::map<std::string, std::set<std::string>> usedBy;
    std::vector<std::string> arguments = {"-A", "-P", "-g", "--undefined-only"};
    arguments.insert(arguments.end(), objects.begin(), objects.end());
    std::istringstream lines(objects.empty() || symbols.empty() ? std::string() : outputOf("/usr/bin/nm", arguments));
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::istringstream fields(line.substr(colon + 2));
        std::string symbol;
        if (!(fields >> symbol) || !symbols.count(symbol)) continue;
        const auto source = graph.sources.find(line.substr(0, colon));
        usedBy[symbol].insert(source == graph.sources.end() ? line.substr(0, colon)
                                                            : layers::shownPath(graph, source->second));
    }
    return usedBy;
}

// Each symbol of NEEDS (what USER's archive, module or OBJECTS use) that a
// product library of OWNERS defines and USER does not reach, as "source
// (user) uses demangled name (symbol) of library (folder) without linking it;
// the rule it breaks: ...": the source through the object that uses it (nm).
std::vector<std::string> unlinkedUses(const layers::IncludeGraph& graph, const std::string& user, const Symbols& needs,
                                      const std::vector<std::string>& objects, const Owners& owners) {
    Symbols allowed = reached(productTargets(), user);
    allowed.insert(user);
    std::map<std::string, std::string> unlinked;  // symbol -> its library
    for (const auto& symbol : needs) {
        const auto found = owners.find(symbol);
        if (found != owners.end() && common(found->second, allowed).empty()) unlinked[symbol] = *found->second.begin();
    }
    if (unlinked.empty()) return {};
    Symbols symbols;
    for (const auto& [symbol, owner] : unlinked) symbols.insert(symbol);
    auto usedBy = usersOf(graph, objects, symbols);
    std::vector<std::string> uses;
    for (const auto& [symbol, owner] : unlinked) {
        std::set<std::string> sources = usedBy[symbol];
        if (sources.empty()) sources.insert("");
        for (const auto& source : sources)
            uses.push_back((source.empty() ? "an object" : source) + " (" + user + ") uses " + demangled(symbol) +
                           " (" + symbol + ") of " + owner + " (" + productTargets().at(owner).folder +
                           ") without linking it; the rule it breaks: " + rulesBroken(user, source, owner));
    }
    return uses;
}

// Each look-up of a symbol by its name (dlsym, dlvsym) among NEEDS: a call
// found by name at run time is an arrow neither the link lines nor the
// symbols show, so the product makes none.
std::vector<std::string> lookupsByName(const layers::IncludeGraph& graph, const std::string& user, const Symbols& needs,
                                       const std::vector<std::string>& objects) {
    Symbols lookups;
    for (const auto& symbol : needs)
        for (const std::string call : {"dlsym", "dlvsym"})
            if (symbol == call || symbol.rfind(call + "@", 0) == 0) lookups.insert(symbol);
    auto usedBy = usersOf(graph, objects, lookups);
    std::vector<std::string> found;
    for (const auto& symbol : lookups) {
        std::set<std::string> sources = usedBy[symbol];
        if (sources.empty()) sources.insert("");
        for (const auto& source : sources)
            found.push_back((source.empty() ? "an object" : source) + " (" + user + ") looks up a symbol by name (" +
                            symbol + "): the product calls what it links, never a name found at run time");
    }
    return found;
}

Owners productLibraryOwners() {
    Owners owners;
    for (const auto& [name, target] : productTargets())
        if (target.kind == "STATIC_LIBRARY")
            for (const auto& symbol : strongDefinitions(target.file)) owners[symbol].insert(name);
    return owners;
}

// What the built file of TARGET (NAME: a library, a module or a program)
// uses that the layers do not show: another product library's code it does
// not link (not for a program, which links its libraries whole), and a
// look-up of a symbol by name. OBJECTS, the target's objects, name the
// sources; they are read only on a refusal.
std::vector<std::string> unseenUses(const layers::IncludeGraph& graph, const std::string& name,
                                    const layers::Target& target, const std::vector<std::string>& objects,
                                    const Owners& owners) {
    const Symbols needs = references(target.file);
    std::vector<std::string> found;
    if (target.kind == "STATIC_LIBRARY" || target.kind == "SHARED_LIBRARY" || target.kind == "MODULE_LIBRARY")
        if (!unlinkedUses(layers::IncludeGraph{}, name, needs, {}, owners).empty())
            found = unlinkedUses(graph, name, needs, objects, owners);
    for (const auto& lookup : lookupsByName(graph, name, needs, objects)) found.push_back(lookup);
    return found;
}

}  // namespace

// A library or a module that uses another's code without linking it hides
// an arrow from the link lines above (a module may leave a name for the
// process that loads it to resolve), and so does any look-up of a symbol by
// name; every use goes to a library it reaches. A refusal names the source
// that uses it, what it uses and the rule broken.
TEST(ProductTargetsTest, EachTargetUsesOnlyWhatItLinks) {
    const Owners owners = productLibraryOwners();
    int modules = 0;
    for (const auto& [name, target] : productTargets()) {
        modules += target.kind == "MODULE_LIBRARY";
        const auto objects = productGraph().objects.find(name);
        for (const auto& use :
             unseenUses(productGraph(), name, target,
                        objects == productGraph().objects.end() ? std::vector<std::string>{} : objects->second, owners))
            ADD_FAILURE() << use;
    }
    EXPECT_GT(modules, 0) << "the check does not see the web extension";
}

// Uses the link lines do not show, planted in small builds: a use through a
// forward declaration (which no include shows) in an archive or a module,
// and a look-up by name. Each is refused with the source that makes it, the
// name it uses and the rule it breaks.
TEST(ProductTargetsTest, AUseTheLinksDoNotShowIsNamed) {
    struct Case {
        const char* name;
        std::string target;  // the product target the planted code is built as
        std::string kind;    // its kind: STATIC_LIBRARY or MODULE_LIBRARY
        std::string source;  // its one source, from the source root
        std::string code;
        std::vector<std::string> expected;  // pieces of the one refusal
    };
    const std::string sink = "namespace KXLogging { bool installServiceSink(); }\n";
    const std::vector<Case> cases = {
        {"a library calls a function declared where it is called",
         "velmora_platform_base",
         "STATIC_LIBRARY",
         "platform/base/KXEarlySink.cpp",
         sink + "bool installEarly() { return KXLogging::installServiceSink(); }\n",
         {"platform/base/KXEarlySink.cpp (velmora_platform_base) uses KXLogging::installServiceSink()",
          "of velmora_servicelink (desktop/VelmoraClient/Sources/) without linking it",
          "the rule it breaks: platform/ (nothing of the desktop layer)"}},
        {"the web extension calls the service link, left for the web process to resolve",
         "velmora-webextension",
         "MODULE_LIBRARY",
         "platform/gtk/webextension/VelmoraWebExtension.cpp",
         sink + "extern \"C\" void webkit_web_extension_initialize(void*) { KXLogging::installServiceSink(); }\n",
         {"platform/gtk/webextension/VelmoraWebExtension.cpp (velmora-webextension) uses "
          "KXLogging::installServiceSink()",
          "of velmora_servicelink (desktop/VelmoraClient/Sources/) without linking it",
          "the rule it breaks: platform/ (nothing of the desktop layer)"}},
        {"a library finds a function of the service link by name",
         "velmora_platform_base",
         "STATIC_LIBRARY",
         "platform/base/KXEarlySink.cpp",
         "#include <dlfcn.h>\nvoid* sinkInstaller() { return dlsym(RTLD_DEFAULT, \"installServiceSink\"); }\n",
         {"platform/base/KXEarlySink.cpp (velmora_platform_base) looks up a symbol by name (dlsym"}},
    };
    Owners owners;
    for (const auto& symbol : strongDefinitions(fileOf("velmora_servicelink")))
        owners[symbol].insert("velmora_servicelink");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string folder = testsupport::makeTempDir("unseen");
        const std::string source = folder + "/Planted.cpp";
        testsupport::writeFile(source, test.code);
        const std::string object = folder + "/Planted.cpp.o";
        ASSERT_EQ(outputOf("/usr/bin/c++", {"-c", "-fPIC", "-o", object, source}), "");
        ASSERT_TRUE(std::filesystem::exists(object));
        layers::Target target{test.kind, productTargets().at(test.target).folder, object, {}};
        if (test.kind == "MODULE_LIBRARY") {
            target.file = folder + "/libplanted.so";
            outputOf("/usr/bin/c++", {"-shared", "-o", target.file, object});
            ASSERT_TRUE(std::filesystem::exists(target.file));
        }
        layers::IncludeGraph graph;
        graph.sources[object] = test.source;
        const auto uses = unseenUses(graph, test.target, target, {object}, owners);
        ASSERT_EQ(uses.size(), 1u) << listed(Symbols(uses.begin(), uses.end()));
        for (const auto& piece : test.expected) EXPECT_NE(uses[0].find(piece), std::string::npos) << uses[0];
    }
}

namespace {

// The outside libraries the build lists (outside-libraries.txt: name, then
// the shared objects it stands for, tab-separated), by name.
std::map<std::string, std::vector<std::string>> outsideLibraries() {
    std::map<std::string, std::vector<std::string>> libraries;
    std::istringstream lines(testsupport::readFile(OUTSIDE_LIBRARIES));
    std::string line;
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        auto& files = libraries[line.substr(0, tab)];
        std::istringstream list(line.substr(tab + 1));
        std::string file;
        while (std::getline(list, file, ',')) files.push_back(file);
    }
    return libraries;
}

// What the shared object FILE offers to those who link it.
Symbols exported(const std::string& file) {
    Symbols symbols;
    std::istringstream lines(
        outputOf("/usr/bin/nm", {"-D", "-P", "--defined-only", "--without-symbol-versions", file}));
    std::string line;
    while (std::getline(lines, line)) symbols.insert(line.substr(0, line.find(' ')));
    return symbols;
}

}  // namespace

// A link nothing needs drags its library, and all that library loads, into
// every program above: each outside library a product library links (other
// than a header-only one) gives it at least one symbol it uses.
TEST(ProductTargetsTest, EachOutsideLinkIsUsed) {
    const auto outside = outsideLibraries();
    ASSERT_TRUE(outside.count("PkgConfig::GLIB") && !outside.at("PkgConfig::GLIB").empty())
        << "the build's list " << OUTSIDE_LIBRARIES << " is missing or short";
    std::map<std::string, Symbols> offered;
    int checked = 0;
    for (const auto& [name, target] : productTargets()) {
        if (target.kind != "STATIC_LIBRARY") continue;
        const Symbols needs = references(target.file);
        for (const auto& link : target.links) {
            const auto found = outside.find(link);
            if (found == outside.end() || found->second.empty()) continue;
            bool used = false;
            for (const auto& file : found->second) {  // read only until a use is found
                if (!offered.count(file)) offered[file] = exported(file);
                ASSERT_FALSE(offered[file].empty()) << "nm read nothing of " << file;
                if ((used = !common(needs, offered[file]).empty())) break;
            }
            ++checked;
            EXPECT_TRUE(used) << name << " links " << link << " and uses none of it";
        }
    }
    EXPECT_GT(checked, 20);
}

TEST(ProductTargetsTest, MenubarLoadsNoWebEngineNorDecoder) {
    const std::string client = loadedLibraries(fileOf("VelmoraClient"));
    const std::string tray = loadedLibraries(fileOf("VelmoraMenubar"));
    ASSERT_NE(tray.find("libgtk-3"), std::string::npos) << tray;
    for (const char* library : {"libwebkit2gtk", "libjavascriptcoregtk"})
        EXPECT_NE(client.find(library), std::string::npos) << "the check does not see " << library << " in the client";
    for (const char* library :
         {"libwebkit2gtk", "libjavascriptcoregtk", "libavformat", "libavcodec", "libswresample", "libswscale"})
        EXPECT_EQ(tray.find(library), std::string::npos) << "the menu-bar program loads " << library;
}

// The web API's transport and sign-in, and the per-user store under the
// sign-in, log through the logging front end below them: none of them
// uses the service link's code.
TEST_F(LibraryLayersTest, TheWebAPIsLibrariesLogWithoutTheServiceLink) {
    for (const char* name : {"velmora_site_transport", "velmora_site_auth", "velmora_userstore"}) {
        SCOPED_TRACE(name);
        const Symbols needs = references(fileOf(name));
        ASSERT_FALSE(needs.empty()) << "nm read nothing";
        EXPECT_EQ(common(needs, link), Symbols{}) << listed(common(needs, link));
    }
}
