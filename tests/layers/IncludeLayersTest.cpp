// The includes keep the house's layers: the rule table of the link check is
// applied to every project include of the product's sources and headers
// (quoted or in angle brackets), and no two libraries include each other's
// files. The checkers are shown on a small tree of their own to catch an
// upward include of header-only code, in either form, a cycle of includes or
// of link lines, and a link nothing uses; then the includes of the real tree
// are checked (its links in LibraryLayersTest.cpp).

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IncludeLayers.h"
#include "tests/support/TestEnvironment.h"

namespace {

using layers::Targets;

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "\n  " + line;
    return text;
}

// A small source tree: FILES (path, content) under a new folder, the sources
// among them listed in its compile_commands.json as compiled by their target
// (a listed library, or else an object library, which the build does not list).
struct Tree {
    std::string root = testsupport::makeTempDir("tree");
    Targets targets;
    std::string commands;

    struct Source {
        std::string path, target, content;
        bool listed = true;
    };

    void add(const std::vector<Source>& files) {
        for (const auto& file : files) {
            std::filesystem::create_directories(std::filesystem::path(root + "/" + file.path).parent_path());
            testsupport::writeFile(root + "/" + file.path, file.content);
            if (file.target.empty()) continue;
            const std::string folder = std::filesystem::path(file.path).parent_path().string() + "/";
            if (file.listed) targets[file.target] = {"STATIC_LIBRARY", folder, "", {}};
            commands += std::string(commands.empty() ? "" : ",") + "{\"directory\":\"" + root + "/build\",\"file\":\"" + root +
                        "/" + file.path + "\",\"command\":\"c++ -o " + folder + "CMakeFiles/" + file.target + ".dir/x.o -c x.cpp\"}";
        }
        testsupport::writeFile(root + "/compile_commands.json", "[" + commands + "]");
    }
    layers::IncludeGraph graph() const { return layers::readIncludeGraph(root, root + "/compile_commands.json", targets); }
};

const std::string kServices = "desktop/Music/Sources/Services/";
const std::string kScreens = "desktop/Music/Sources/UI/";

// The screens build on the services; INCLUDE is planted in a service source,
// the core includes CORE.
Tree musicTree(const std::string& include, const std::string& core = "#include \"platform/base/Expected.h\"\n") {
    Tree tree;
    tree.add({
        {kServices + "KXMusicService.h", "", "#pragma once\n"},
        {kServices + "KXMusicService.cpp", "velmora_music_services", "#include \"" + kServices + "KXMusicService.h\"\n" + include},
        {kScreens + "KXScreenStyle.h", "", "#pragma once\ninline int gap() { return 4; }\n"},
        {kScreens + "KXMusicScreen.cpp", "velmora_music_ui",
         "#include \"desktop/Music/Sources/Services/KXMusicService.h\"\n#include \"KXScreenStyle.h\"\n"},
        {"platform/base/Expected.h", "", "#pragma once\n"},
        {"platform/base/Notifier.h", "", "#pragma once\n"},
        {"platform/base/AtomicFile.cpp", "velmora_platform_file", "#include \"platform/base/Expected.h\"\n"},
        {"platform/base/EventLoop.cpp", "velmora_platform_base", "#include \"platform/base/Notifier.h\"\n"},
        {"common/Core/Core.cpp", "velmora_core", core},
    });
    return tree;
}

}  // namespace

TEST(IncludeLayersTest, AnUpwardIncludeOfHeaderOnlyCodeFails) {
    struct Case {
        const char* name;
        std::string include;
        std::string expected;  // a piece of the one violation, or empty for none
    };
    const std::vector<Case> cases = {
        {"the tree as built", "", ""},
        {"a service includes system headers", "#include <gtk/gtk.h>\n#include <vector>\n", ""},
        {"a service includes a screen's inline header", "#include \"desktop/Music/Sources/UI/KXScreenStyle.h\"\n",
         "KXMusicService.cpp:2 includes desktop/Music/Sources/UI/KXScreenStyle.h"},
        {"a service includes it in angle brackets", "#include <desktop/Music/Sources/UI/KXScreenStyle.h>\n",
         "KXMusicService.cpp:2 includes desktop/Music/Sources/UI/KXScreenStyle.h"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Tree tree = musicTree(test.include);
        const auto graph = tree.graph();
        ASSERT_EQ(graph.includes.size(), 9u);
        const auto violations = layers::includeViolations(graph, tree.targets);
        if (test.expected.empty()) {
            EXPECT_TRUE(violations.empty()) << joined(violations);
            EXPECT_TRUE(layers::libraryCycles(graph, tree.targets).empty());
        } else {
            ASSERT_EQ(violations.size(), 1u) << joined(violations);
            EXPECT_NE(violations[0].find(test.expected), std::string::npos) << violations[0];
            const auto cycles = layers::libraryCycles(graph, tree.targets);
            ASSERT_EQ(cycles.size(), 1u) << joined(cycles);
            for (const std::string& arrow :
                 {"velmora_music_services -> velmora_music_ui: " + kServices + test.expected,
                  "velmora_music_ui -> velmora_music_services: " + kScreens + "KXMusicScreen.cpp:1 includes " + kServices + "KXMusicService.h"})
                EXPECT_NE(cycles[0].find(arrow), std::string::npos) << cycles[0];
        }
    }
}

TEST(IncludeLayersTest, TheCoreReachesOnlyThePlatformsFilePart) {
    const Tree tree = musicTree("", "#include \"platform/base/Expected.h\"\n#include \"platform/base/Notifier.h\"\n");
    const auto violations = layers::includeViolations(tree.graph(), tree.targets);
    ASSERT_EQ(violations.size(), 1u) << joined(violations);
    EXPECT_NE(violations[0].find("common/Core/Core.cpp:2 includes platform/base/Notifier.h"), std::string::npos) << violations[0];
}

TEST(IncludeLayersTest, ALinkCycleOrAnUnusedLinkFailsWithItsFile) {
    using layers::Link;
    const std::vector<Link> kept = {{"velmora_music_ui", "velmora_music_services"},
                                    {"velmora_core", "velmora_platform_file"},
                                    {"velmora_platform_base", "velmora_platform_file"}};
    struct Case {
        const char* name;
        std::vector<Link> planted;
        std::vector<Link> usedBySymbols;  // what the objects' symbols would show
        std::vector<std::string> cycle;   // what the one cycle's message holds, or nothing
        std::string unused;               // how the one unused link's message starts, or empty
        std::vector<Tree::Source> more;   // more files
    };
    const std::string noInclude = "platform/base/CMakeLists.txt links it, and no file of velmora_platform_file includes one of it";
    const std::vector<Case> cases = {
        {"links that follow the includes", {}, {}, {}, "", {}},
        {"a link used only through a symbol", {{"velmora_music_services", "velmora_platform_base"}},
         {{"velmora_music_services", "velmora_platform_base"}}, {}, "", {}},
        {"a cycle made on link lines alone", {{"velmora_platform_file", "velmora_core"}}, {{"velmora_platform_file", "velmora_core"}},
         {"velmora_core -> velmora_platform_file: common/Core/Core.cpp:1 includes platform/base/Expected.h",
          "velmora_platform_file -> velmora_core: " + noInclude},
         "", {}},
        {"an unused link", {{"velmora_music_ui", "velmora_platform_base"}}, {}, {},
         "desktop/Music/Sources/UI/CMakeLists.txt: velmora_music_ui links velmora_platform_base", {}},
        {"a link used by the sources of an object library it links",
         {{"velmora_music_ui", "velmora_music_parts"}, {"velmora_music_ui", "velmora_platform_base"}}, {}, {}, "",
         {{kScreens + "Parts/KXPart.cpp", "velmora_music_parts", "#include \"platform/base/EventLoop.h\"\n", false},
          {"platform/base/EventLoop.h", "", "#pragma once\n"}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Tree tree = musicTree("");
        tree.add(test.more);
        for (const auto& links : {kept, test.planted})
            for (const auto& link : links) tree.targets[link.from].links.push_back(link.to);
        const auto graph = tree.graph();
        const auto cycles = layers::linkCycles(graph, tree.targets);
        ASSERT_EQ(cycles.size(), test.cycle.empty() ? 0u : 1u) << joined(cycles);
        for (const auto& arrow : test.cycle) EXPECT_NE(cycles[0].find(arrow), std::string::npos) << cycles[0];
        const auto unused = layers::unusedLinks(graph, tree.targets, [&](const Link& link) {
            return std::any_of(test.usedBySymbols.begin(), test.usedBySymbols.end(),
                               [&](const Link& used) { return used.from == link.from && used.to == link.to; });
        });
        ASSERT_EQ(unused.size(), test.unused.empty() ? 0u : 1u) << joined(unused);
        if (!unused.empty()) {
            EXPECT_EQ(unused[0].rfind(test.unused, 0), 0u) << unused[0];
        }
    }
}

TEST(IncludeLayersTest, NoIncludeRunsUpTheHouse) {
    const Targets targets = layers::readTargets(PRODUCT_TARGETS);
    const auto graph = layers::readIncludeGraph(testsupport::sourceDir(), testsupport::buildDir() + "/compile_commands.json", targets);
    ASSERT_GT(graph.includes.size(), 500u) << "compile_commands.json is missing or short";
    for (const char* folder : {"platform/", "common/", "desktop/", "tools/"}) {
        const bool seen = std::any_of(graph.owners.begin(), graph.owners.end(),
                                      [&](const auto& owned) { return owned.first.rfind(folder, 0) == 0; });
        EXPECT_TRUE(seen) << "no source of " << folder;
    }
    // Sources belong to the target that compiles them, headers to the one compiling their source.
    EXPECT_EQ(graph.owners.at("platform/base/AtomicFile.cpp"), "velmora_platform_file");
    EXPECT_EQ(graph.owners.at("platform/base/EventLoop.h"), "velmora_platform_base");
    const auto violations = layers::includeViolations(graph, targets);
    EXPECT_TRUE(violations.empty()) << joined(violations);
    const auto cycles = layers::libraryCycles(graph, targets);
    EXPECT_TRUE(cycles.empty()) << joined(cycles);
}
