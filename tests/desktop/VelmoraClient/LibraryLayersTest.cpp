// The link lines keep the house's layers. Every product library, program and
// module is read from the list the build writes (product-targets.txt: kind,
// name, folder, built file, direct links); nothing here names the libraries
// to check. Checked: no link runs up the house (a table of rules over each
// target's links, followed to the end), no archive uses another product
// library's code without linking it (nm), the menu-bar program loads no web
// engine and no media decoder (ldd), service control reaches nothing of the
// service link or the client shell, and the privileged tool holds service
// control alone, with no windowing or network library. binutils and ldd run
// without a shell.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/Process.h"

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

// Global symbols of FILE (an archive or a program) whose nm type is one of TYPES.
Symbols symbolsOf(const std::string& file, const std::string& types, bool undefinedOnly) {
    const std::string out =
        outputOf("/usr/bin/nm", {"-g", "-P", undefinedOnly ? "--undefined-only" : "--defined-only", file});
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
Symbols strongDefinitions(const std::string& file) { return symbolsOf(file, "TDBR", false); }
Symbols references(const std::string& file) { return symbolsOf(file, "U", true); }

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

// One product target as the build lists it.
struct Target {
    std::string kind;    // STATIC_LIBRARY, MODULE_LIBRARY, EXECUTABLE, ...
    std::string folder;  // its CMakeLists.txt's folder, from the source root, ending in "/"
    std::string file;    // the built archive, module or program
    std::vector<std::string> links;  // direct links: product targets and outside libraries
};
using Targets = std::map<std::string, Target>;

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

Targets readProductTargets() {
    Targets targets;
    std::ifstream in(PRODUCT_TARGETS);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream columns(line);
        std::string field;
        while (std::getline(columns, field, '\t')) fields.push_back(field);
        if (fields.size() < 4) continue;
        targets[fields[1]] = {fields[0], fields[2], fields[3], fields.size() > 4 ? split(fields[4], ',') : std::vector<std::string>{}};
    }
    return targets;
}

// Everything NAME links, followed through the product targets to the end.
Symbols reached(const Targets& targets, const std::string& name) {
    Symbols seen;
    std::vector<std::string> pending{name};
    while (!pending.empty()) {
        const auto found = targets.find(pending.back());
        pending.pop_back();
        if (found == targets.end()) continue;
        for (const auto& link : found->second.links)
            if (seen.insert(link).second) pending.push_back(link);
    }
    return seen;
}

bool inFolder(const Target& target, const std::string& folder) { return target.folder.rfind(folder, 0) == 0; }

const Targets& productTargets() {
    static const Targets targets = readProductTargets();
    return targets;
}

const std::string& fileOf(const std::string& name) {
    static const std::string none;
    const auto found = productTargets().find(name);
    return found == productTargets().end() ? none : found->second.file;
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
    EXPECT_EQ(common(controlNeeds, link), Symbols{}) << "service control reaches the service link:" << listed(common(controlNeeds, link));
    EXPECT_EQ(common(controlNeeds, shell), Symbols{}) << "service control reaches the shell:" << listed(common(controlNeeds, shell));
    const Symbols linkNeeds = references(fileOf("velmora_servicelink"));
    EXPECT_EQ(common(linkNeeds, shell), Symbols{}) << "the service link reaches the shell:" << listed(common(linkNeeds, shell));
    EXPECT_FALSE(common(linkNeeds, control).empty()) << "the service link asks service control whether the service runs";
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

bool isProduct(const std::string& name) { return productTargets().count(name) != 0; }

// A product target whose folder lies under one of FOLDERS (and under none of EXCEPT).
std::function<bool(const std::string&)> under(std::vector<std::string> folders, std::vector<std::string> except = {}) {
    return [folders, except](const std::string& name) {
        if (!isProduct(name)) return false;
        const Target& target = productTargets().at(name);
        for (const auto& folder : except)
            if (inFolder(target, folder)) return false;
        for (const auto& folder : folders)
            if (inFolder(target, folder)) return true;
        return false;
    };
}

std::function<bool(const std::string&)> named(std::set<std::string> names) {
    return [names](const std::string& name) { return names.count(name) != 0; };
}

std::function<bool(const std::string&)> either(std::function<bool(const std::string&)> a,
                                               std::function<bool(const std::string&)> b) {
    return [a, b](const std::string& name) { return a(name) || b(name); };
}

const std::string kShell = "desktop/VelmoraClient/VelmoraClient/";
const std::string kTray = "desktop/VelmoraClient/VelmoraMenubar/";
const std::string kShared = "desktop/VelmoraClient/ClientMenubarShared/";
const std::string kServiceLink = "desktop/VelmoraClient/Sources/";
const std::string kServiceControl = "desktop/VelmoraClient/Sources/DaemonControl/";
const std::set<std::string> kWebEngineAndDecoders = {"PkgConfig::WEBKIT", "PkgConfig::WEBKIT_EXTENSION",
                                                     "PkgConfig::FFMPEG", "velmora_platform_gtk_web"};

// A layer rule: no target WHO reaches (through its links, to the end) a FORBIDDEN one.
struct LayerRule {
    std::string who;
    std::function<bool(const std::string&)> applies;
    std::function<bool(const std::string&)> forbidden;
};

std::vector<LayerRule> layerRules() {
    return {
        {"anything but the client program (only it builds on the client shell)", under({""}, {kShell}), under({kShell})},
        {"the portable core (no GLib, no desktop)", under({"common/"}),
         either(under({"desktop/"}), named({"PkgConfig::GLIB", "PkgConfig::GTK3", "PkgConfig::WEBKIT", "PkgConfig::CAIRO",
                                            "PkgConfig::AYATANA"}))},
        {"platform/ (nothing of the desktop layer)", under({"platform/"}), under({"desktop/"})},
        {"service control (nothing above it)", under({kServiceControl}), under({"desktop/VelmoraClient/"}, {kServiceControl})},
        {"the service link (nothing of the shell or the shared part)", under({kServiceLink}),
         under({"desktop/VelmoraClient/"}, {kServiceLink})},
        {"the menu-bar program and what it shares with the client (no web engine, no decoder, no music)",
         under({kTray, kShared}), either(named(kWebEngineAndDecoders), under({"desktop/Music/"}))},
        {"the web API's transport and sign-in and the per-user store (they log through the front end)",
         named({"velmora_site_transport", "velmora_site_auth", "velmora_userstore"}), under({kServiceLink})},
        {"the music code (nothing of the client shell or the menu-bar program)",
         under({"desktop/Music/", "common/ClientCommon/Music/"}), under({kShell, kTray})},
        {"the privileged tool (service control alone, no windowing or network)", named({"VelmoraDaemonHelper"}),
         either(under({"desktop/VelmoraClient/"}, {kServiceControl}),
                named({"PkgConfig::GTK3", "PkgConfig::WEBKIT", "PkgConfig::AYATANA", "CURL::libcurl"}))},
    };
}

// The shared objects the dynamic loader maps for PROGRAM.
std::string loadedLibraries(const std::string& program) { return outputOf("/usr/bin/ldd", {program}); }

}  // namespace

TEST(ProductTargetsTest, ListedFromTheBuildWithTheirFiles) {
    const Targets& targets = productTargets();
    ASSERT_GT(targets.size(), 20u) << "the build's list " << PRODUCT_TARGETS << " is missing or short";
    for (const char* name : {"velmora_clientshell", "velmora_client_menubar_shared", "velmora_userstore",
                             "velmora_servicelink", "velmora_servicecontrol", "velmora_platform_gtk", "VelmoraClient",
                             "VelmoraMenubar", "VelmoraDaemonHelper"})
        EXPECT_TRUE(targets.count(name)) << name;
    for (const auto& [name, target] : targets) EXPECT_TRUE(std::filesystem::exists(target.file)) << name << ": " << target.file;
}

TEST(ProductTargetsTest, NoLinkRunsUpTheHouse) {
    for (const auto& rule : layerRules()) {
        int applied = 0;
        for (const auto& [name, target] : productTargets()) {
            if (!rule.applies(name)) continue;
            ++applied;
            for (const auto& reach : reached(productTargets(), name))
                EXPECT_FALSE(rule.forbidden(reach)) << rule.who << ": " << name << " reaches " << reach;
        }
        EXPECT_GT(applied, 0) << "no target is " << rule.who;
    }
}

// A library that uses another's code without linking it hides an arrow
// from the link lines above; every use goes to a library it reaches.
TEST(ProductTargetsTest, EachArchiveUsesOnlyWhatItLinks) {
    std::map<std::string, std::set<std::string>> owners;  // symbol -> archives defining it
    std::map<std::string, Symbols> needs;
    for (const auto& [name, target] : productTargets()) {
        if (target.kind != "STATIC_LIBRARY") continue;
        for (const auto& symbol : strongDefinitions(target.file)) owners[symbol].insert(name);
        needs[name] = references(target.file);
    }
    for (const auto& [name, symbols] : needs) {
        Symbols allowed = reached(productTargets(), name);
        allowed.insert(name);
        std::map<std::string, Symbols> unlinked;
        for (const auto& symbol : symbols) {
            const auto found = owners.find(symbol);
            if (found == owners.end()) continue;
            if (common(found->second, allowed).empty()) unlinked[*found->second.begin()].insert(symbol);
        }
        for (const auto& [owner, used] : unlinked)
            ADD_FAILURE() << name << " uses " << owner << " without linking it:" << listed(used);
    }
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
