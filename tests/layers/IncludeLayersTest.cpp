// The includes keep the house's layers: the rule table of the link check is
// applied to every project include of the product's sources and headers, and
// to every project file each object read (the compiler's records), and no two
// libraries include each other's files. The checkers are shown on a small
// tree of their own, built with ninja, to catch an upward include of
// header-only code however it is spelled, a cycle of includes or of link
// lines, a link nothing uses and a stale include; then the includes of the
// real tree are checked (its links in LibraryLayersTest.cpp).

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IncludeLayers.h"
#include "platform/process/Process.h"
#include "tests/support/TestEnvironment.h"

namespace {

using layers::Targets;

// Each line gets its own newline and indent in front, so the list starts below the message it is
// streamed into, and an empty list adds nothing at all.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "\n  " + line;
    return text;
}

// A small source tree: FILES (path, content, or a symbolic link to another
// file of the tree) under a new folder, the sources among them compiled by
// their target (a listed library, or else an object library, which the build
// does not list) through a ninja build in its build/ folder, whose records
// tell what each object read; a file of build/ stands for a generated one.
// The compiler only preprocesses: the check reads no object code.
struct Tree {
    // One new folder for each tree. A copy of a Tree holds the same path, so both copies would
    // write to and build in the same folder.
    std::string root = testsupport::makeTempDir("tree");
    // Filled by add() from the listed sources; link lines are pushed on by a test afterwards. The
    // checkers must get this map together with the graph read from the same tree.
    Targets targets;
    // The entries of the two build files so far. They grow over several calls of add(), which
    // writes both files anew each time, so a later call keeps the sources of the earlier ones.
    std::string commands, builds;

    // One file to plant. An empty target makes it a header or other text that is written but not
    // compiled; otherwise it becomes one object of that target.
    struct Source {
        std::string path, target, content;
        // False leaves the target map untouched. This serves an object library, and also a source
        // added to a target already listed from another folder: velmora_core keeps its folder
        // common/Core/ though KXNameOrder.cpp lies in the screens' folder.
        bool listed = true;
        std::string linkTo = {};  // the tree's file this one is a symbolic link to
    };

    // May be called again to add files or replace a header, but before graph(), which builds what
    // is on disk, and before any links are pushed: a listed source assigns its target's whole
    // entry anew, which drops the links it had.
    void add(const std::vector<Source>& files) {
        namespace fs = std::filesystem;
        for (const auto& file : files) {
            const fs::path path = root + "/" + file.path;
            fs::create_directories(path.parent_path());
            // An old file or link has to go first: a symbolic link cannot be created over an
            // existing path, and writing through an old link would change the file it points to. A
            // path that is not there yet is no error.
            fs::remove(path);
            if (file.linkTo.empty())
                testsupport::writeFile(path, file.content);
            else
                fs::create_symlink(root + "/" + file.linkTo, path);
            // A header gets no compile command; it shows up in the graph through the objects that
            // read it.
            if (file.target.empty()) continue;
            std::string folder = fs::path(file.path).parent_path().string() + "/";
            // A generated source is compiled for the folder that generates it, so
            // build/common/Messages/ becomes common/Messages/, six characters shorter. The target
            // then has the folder its CMakeLists.txt would stand in.
            if (folder.rfind("build/", 0) == 0) folder = folder.substr(6);
            if (file.listed) targets[file.target] = {"STATIC_LIBRARY", folder, "", {}};
            // Relative to the build folder, as CMake lays objects out: common/Core/Core.cpp of
            // velmora_core gives common/Core/CMakeFiles/velmora_core.dir/Core.cpp.o. The same text
            // goes into the compile command and the ninja edge, so ninja's record for an object
            // can be matched to its source.
            const std::string object = folder + "CMakeFiles/" + file.target + ".dir/" + path.filename().string() + ".o";
            // The comma goes before every entry but the first, which keeps the JSON list well
            // formed however many calls add to it. This command is there to be read, not run; its
            // include folders must stay the same as those of the ninja rule below, or the include
            // lines would be looked up elsewhere than the compiler looked.
            commands += std::string(commands.empty() ? "" : ",") + "{\"directory\":\"" + root + "/build\",\"file\":\"" +
                        path.string() + "\",\"command\":\"c++ -I" + root + " -I" + root + "/build -o " + object +
                        " -c " + path.string() + "\"}";
            builds += "build " + object + ": cc " + path.string() + "\n";
        }
        // Written after the loop, from the entries of all calls, so the list and the ninja file
        // name the same objects.
        testsupport::writeFile(root + "/build/compile_commands.json", "[" + commands + "]");
        // -E stops after preprocessing, so a planted source needs its headers to exist but need
        // not link or even compile. -MD writes what was read to the depfile, and "deps = gcc" has
        // ninja take that into its own log, where `ninja -t deps` finds it. -w keeps warnings,
        // such as one on #import, out of the test's output.
        testsupport::writeFile(root + "/build/build.ninja",
                               "rule cc\n  command = c++ -std=c++20 -w -I" + root + " -I" + root +
                                   "/build -E -MD -MF $out.d -o $out $in\n  depfile = $out.d\n"
                                   "  deps = gcc\n" +
                                   builds);
    }
    // Builds the tree, then reads it. The order matters: before ninja has run there are no
    // dependency records, and the objects would count as unread. Call it after the last add().
    layers::IncludeGraph graph() const {
        platform::LaunchOptions ninja;
        ninja.arguments = {"ninja", "-C", root + "/build"};
        ninja.searchPath = true;
        ninja.standardOutput = platform::ChildStream::null();
        const auto built = platform::Process::run(ninja);
        // EXPECT and not ASSERT, because an ASSERT returns without a value and so needs a void
        // function. After a failed build the graph is still read, and the test goes on with this
        // failure noted.
        EXPECT_TRUE(built && built->succeeded()) << "the tree's build failed";
        return layers::readIncludeGraph(root, root + "/build", targets);
    }
};

// Both prefixes end in a slash, so a file name can be appended directly, both to plant a file and
// to spell the path a message should hold.
const std::string kServices = "desktop/Music/Sources/Services/";
const std::string kScreens = "desktop/Music/Sources/UI/";

// The screens build on the services; INCLUDE is planted in a service source,
// the core includes CORE. Each file uses a name of each header it includes.
Tree musicTree(const std::string& include,
               const std::string& core = "#include \"platform/base/Expected.h\"\nplatform::Expected<int> core();\n") {
    Tree tree;
    tree.add({
        {kServices + "KXMusicService.h", "", "#pragma once\nclass KXMusicService {};\n"},
        {kServices + "KXMusicService.cpp", "velmora_music_services",
         "#include \"" + kServices + "KXMusicService.h\"\n" + include},
        {kScreens + "KXScreenStyle.h", "", "#pragma once\ninline int gap() { return 4; }\n"},
        {kScreens + "KXMusicScreen.cpp", "velmora_music_ui",
         "#include \"desktop/Music/Sources/Services/KXMusicService.h\"\n#include \"KXScreenStyle.h\"\n"
         "KXMusicService* service() { return nullptr; }\nint margin() { return gap(); }\n"},
        {"platform/base/Expected.h", "",
         "#pragma once\nnamespace platform { template <typename T> class Expected {}; }\n"},
        {"platform/base/Notifier.h", "",
         "#pragma once\nnamespace platform { template <typename L> class Notifier {}; }\n"},
        {"platform/base/AtomicFile.cpp", "velmora_platform_file",
         "#include \"platform/base/Expected.h\"\nplatform::Expected<int> written();\n"},
        {"platform/base/EventLoop.cpp", "velmora_platform_base",
         "#include \"platform/base/Notifier.h\"\nplatform::Notifier<int>* notifier();\n"},
        {"common/Core/Core.cpp", "velmora_core", core},
    });
    return tree;
}

}  // namespace

// Plants one include at a time in the service source. Reaching up to a screen's header must give
// both a broken rule and a cycle, since the screens already include the service; text the compiler
// skips must give neither.
TEST(IncludeLayersTest, AnUpwardIncludeOfHeaderOnlyCodeFails) {
    struct Case {
        const char* name;
        std::string include;
        std::string expected;  // a piece of the one violation, or empty for none
    };
    const std::vector<Case> cases = {
        {"the tree as built", "", ""},
        {"a service includes system headers", "#include <sys/stat.h>\n#include <vector>\n", ""},
        {"a service includes a screen's inline header", "#include \"desktop/Music/Sources/UI/KXScreenStyle.h\"\n",
         "KXMusicService.cpp:2 includes desktop/Music/Sources/UI/KXScreenStyle.h"},
        {"a service includes it in angle brackets", "#include <desktop/Music/Sources/UI/KXScreenStyle.h>\n",
         "KXMusicService.cpp:2 includes desktop/Music/Sources/UI/KXScreenStyle.h"},
        {"an include inside #if 0, which the compiler never reads",
         "#if 0\n#ifdef KX_STYLE\n#endif\n#include \"desktop/Music/Sources/UI/KXScreenStyle.h\"\n#endif\n", ""},
        {"an include inside a block comment", "/* was:\n#include \"desktop/Music/Sources/UI/KXScreenStyle.h\"\n*/\n",
         ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Tree tree = musicTree(test.include);
        const auto graph = tree.graph();
        // The nine files of musicTree, whatever is planted: a file that includes nothing has an
        // entry too, and system headers such as <vector> add none. A wrong count means the tree
        // was not read as planned, and the checks below would prove little.
        ASSERT_EQ(graph.includes.size(), 9u);
        const auto violations = layers::includeViolations(graph, tree.targets);
        if (test.expected.empty()) {
            EXPECT_TRUE(violations.empty()) << joined(violations);
            EXPECT_TRUE(layers::libraryCycles(graph, tree.targets).empty());
        } else {
            // Exactly one: the service's object also read the planted header, but that read is not
            // reported a second time beside the include. The ASSERT also guards the [0] below.
            ASSERT_EQ(violations.size(), 1u) << joined(violations);
            EXPECT_NE(violations[0].find(test.expected), std::string::npos) << violations[0];
            const auto cycles = layers::libraryCycles(graph, tree.targets);
            ASSERT_EQ(cycles.size(), 1u) << joined(cycles);
            for (const std::string& arrow : {"velmora_music_services -> velmora_music_ui: " + kServices + test.expected,
                                             "velmora_music_ui -> velmora_music_services: " + kScreens +
                                                 "KXMusicScreen.cpp:1 includes " + kServices + "KXMusicService.h"})
                EXPECT_NE(cycles[0].find(arrow), std::string::npos) << cycles[0];
        }
    }
}

// However an include is spelled, the compiler's records of what each object
// read show it: each planted way of reaching a screen's header from a service
// (or the service's messages from a tool) fails with the file that does it.
TEST(IncludeLayersTest, EverySpellingOfAnUpwardIncludeFails) {
    // The header most cases reach for. Messages name it by this path even where the source spells
    // it through a macro or a link.
    const std::string style = kScreens + "KXScreenStyle.h";
    struct Case {
        const char* name;
        std::string include;             // planted in the service's source, after its own header
        std::vector<Tree::Source> more;  // more files
        std::string expected;            // a piece of one violation
    };
    const std::vector<Case> cases = {
        {"a macro names the header",
         "#define KX_STYLE \"" + style + "\"\n#include KX_STYLE\n",
         {},
         kServices + "KXMusicService.cpp:3 includes " + style},
        {"#import", "#import \"" + style + "\"\n", {}, kServices + "KXMusicService.cpp:2 includes " + style},
        {"an include after a literal holding a comment's opening",
         "const char* kGlob = \"/*\";\n#include \"" + style + "\"\n",
         {},
         kServices + "KXMusicService.cpp:3 includes " + style},
        {"a generated header of the build folder includes it",
         "#include \"generated/KXStyleAlias.h\"\n",
         {{"build/generated/KXStyleAlias.h", "", "#pragma once\n#include \"" + style + "\"\n"}},
         "KXMusicService.cpp reads " + style + ": " + kServices +
             "KXMusicService.cpp:2 includes build/generated/KXStyleAlias.h, build/generated/KXStyleAlias.h:2 includes " +
             style},
        {"a header of the service's folder is a symbolic link to it",
         "#include \"KXStyleLink.h\"\n",
         {{kServices + "KXStyleLink.h", "", "", true, style}},
         kServices + "KXMusicService.cpp:2 includes " + style},
        {"a tool includes the service's generated messages for an enum",
         "",
         {{"build/common/Messages/ClientMessage.pb.h", "", "#pragma once\nenum ClientMessageKind { kHello };\n"},
          {"build/common/Messages/ClientMessage.pb.cc", "velmora_messages",
           "#include \"common/Messages/ClientMessage.pb.h\"\n"},
          {"tools/watch-dav/main.cpp", "watch-dav",
           "#include \"common/Messages/ClientMessage.pb.h\"\nint main() { return kHello; }\n"}},
         "tools/watch-dav/main.cpp:1 includes build/common/Messages/ClientMessage.pb.h"},
        {"a screen's source is compiled into the core (target_sources of a lower library)",
         "",
         {{kScreens + "KXNameOrder.cpp", "velmora_core", "int nameOrder() { return 1; }\n", false}},
         "common/Core/CMakeLists.txt compiles " + kScreens + "KXNameOrder.cpp into velmora_core"},
        {"the platform includes a part of the core other than its log and formats",
         "",
         {{"common/Core/Core.h", "", "#pragma once\nint core();\n"},
          {"platform/base/SystemLog.cpp", "velmora_platform_base",
           "#include \"common/Core/Core.h\"\nint logged() { return core(); }\n"}},
         "platform/base/SystemLog.cpp:1 includes common/Core/Core.h"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Tree tree = musicTree(test.include);
        // Added to the finished tree before the first build, so one ninja run covers the extra
        // files as well.
        tree.add(test.more);
        const auto graph = tree.graph();
        // Each object must have its records; otherwise a missing violation could come from a
        // source that was never read.
        EXPECT_TRUE(graph.unread.empty()) << joined(graph.unread);
        const auto violations = layers::includeViolations(graph, tree.targets);
        // One matching violation is enough, as a planted file may break more than one rule. The
        // failure message lists everything that was found.
        EXPECT_TRUE(std::any_of(
            violations.begin(), violations.end(),
            [&](const std::string& violation) { return violation.find(test.expected) != std::string::npos; }))
            << "expected " << test.expected << " among:" << joined(violations);
    }
}

TEST(IncludeLayersTest, TheCoreReachesOnlyThePlatformsFilePart) {
    const Tree tree = musicTree("", "#include \"platform/base/Expected.h\"\n#include \"platform/base/Notifier.h\"\n");
    const auto violations = layers::includeViolations(tree.graph(), tree.targets);
    ASSERT_EQ(violations.size(), 1u) << joined(violations);
    EXPECT_NE(violations[0].find("common/Core/Core.cpp:2 includes platform/base/Notifier.h"), std::string::npos)
        << violations[0];
}

// Runs three checkers on each tree: cycles of link lines, unused links and stale includes. Each
// case states the result of all three, so a planted link that should trouble one checker is also
// shown to leave the others quiet.
TEST(IncludeLayersTest, ALinkCycleOrAnUnusedLinkFailsWithItsFile) {
    using layers::Link;
    // The links that match the includes of musicTree, given to every case. They form no cycle, and
    // none of them may be reported as unused.
    const std::vector<Link> kept = {{"velmora_music_ui", "velmora_music_services"},
                                    {"velmora_core", "velmora_platform_file"},
                                    {"velmora_platform_base", "velmora_platform_file"}};
    // Empty fields mean that nothing of that kind may be reported, not that the check is left out.
    struct Case {
        const char* name;
        std::vector<Link> planted;
        std::vector<Link> usedBySymbols;  // what the objects' symbols would show
        std::vector<std::string> cycle;   // what the one cycle's message holds, or nothing
        std::string unused;               // how the one unused link's message starts, or empty
        std::vector<Tree::Source> more;   // more files
        std::string stale = {};           // the one stale include, or empty
    };
    // Declares EventLoop and its member post. A source that includes this header and writes
    // neither name has a stale include; one that writes platform::EventLoop* uses it.
    const std::string kEventLoop = "#pragma once\nnamespace platform { class EventLoop { public: void post(); }; }\n";
    // The same text that musicTree writes for this header, so planting it again leaves its content
    // unchanged.
    const std::string kExpected = "#pragma once\nnamespace platform { template <typename T> class Expected {}; }\n";
    // The end of an arrow's message when no include stands behind the link: it names the
    // CMakeLists.txt of the linking target's folder instead.
    const std::string noInclude =
        "platform/base/CMakeLists.txt links it, and no file of velmora_platform_file includes one of it";
    // In the cycle case, the kept link from the core to the file part and the planted link back
    // make a ring of two. The planted link is also given as used by a symbol, so that it is not
    // reported as unused as well. In the two stale cases the include alone must not save the link:
    // the link is reported, and so is the include.
    const std::vector<Case> cases = {
        {"links that follow the includes", {}, {}, {}, "", {}},
        {"a link used only through a symbol",
         {{"velmora_music_services", "velmora_platform_base"}},
         {{"velmora_music_services", "velmora_platform_base"}},
         {},
         "",
         {}},
        {"a cycle made on link lines alone",
         {{"velmora_platform_file", "velmora_core"}},
         {{"velmora_platform_file", "velmora_core"}},
         {"velmora_core -> velmora_platform_file: common/Core/Core.cpp:1 includes platform/base/Expected.h",
          "velmora_platform_file -> velmora_core: " + noInclude},
         "",
         {}},
        {"an unused link",
         {{"velmora_music_ui", "velmora_platform_base"}},
         {},
         {},
         "desktop/Music/Sources/UI/CMakeLists.txt: velmora_music_ui links velmora_platform_base",
         {}},
        {"a link used by the sources of an object library it links",
         {{"velmora_music_ui", "velmora_music_parts"}, {"velmora_music_ui", "velmora_platform_base"}},
         {{"velmora_music_parts", "velmora_platform_base"}},
         {},
         "",
         {{kScreens + "Parts/KXPart.cpp", "velmora_music_parts",
           "#include \"platform/base/EventLoop.h\"\nplatform::EventLoop* loop();\n", false},
          {"platform/base/EventLoop.h", "", kEventLoop}}},
        {"a link kept only by a stale include",
         {{"velmora_music_ui", "velmora_platform_base"}},
         {},
         {},
         "desktop/Music/Sources/UI/CMakeLists.txt: velmora_music_ui links velmora_platform_base",
         {{kScreens + "KXStaleScreen.cpp", "velmora_music_ui",
           "#include \"platform/base/EventLoop.h\"\nint screenGap() { return 4; }\n"},
          {"platform/base/EventLoop.h", "", kEventLoop}},
         kScreens + "KXStaleScreen.cpp:1 includes platform/base/EventLoop.h"},
        {"a link used through a name of a header alone (a template)",
         {{"velmora_music_ui", "velmora_platform_file"}},
         {},
         {},
         "",
         {{kScreens + "KXExpectingScreen.cpp", "velmora_music_ui",
           "#include \"platform/base/Expected.h\"\nplatform::Expected<int> screenGap();\n"},
          {"platform/base/Expected.h", "", kExpected}}},
        {"a link kept by a stale include of a header",
         {{"velmora_music_ui", "velmora_platform_file"}},
         {},
         {},
         "desktop/Music/Sources/UI/CMakeLists.txt: velmora_music_ui links velmora_platform_file",
         {{kScreens + "KXExpectingScreen.cpp", "velmora_music_ui",
           "#include \"platform/base/Expected.h\"\nint screenGap();\n"},
          {"platform/base/Expected.h", "", kExpected}},
         kScreens + "KXExpectingScreen.cpp:1 includes platform/base/Expected.h"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Tree tree = musicTree("");
        // Before the links are pushed: a listed source here, such as KXStaleScreen.cpp, assigns
        // the entry of velmora_music_ui anew and would wipe its links.
        tree.add(test.more);
        // Only the linking side is looked up in the map, which would create a missing entry.
        // velmora_music_parts appears only as a link's end, so it stays unlisted, as an object
        // library must.
        for (const auto& links : {kept, test.planted})
            for (const auto& link : links) tree.targets[link.from].links.push_back(link.to);
        const auto graph = tree.graph();
        const auto cycles = layers::linkCycles(graph, tree.targets);
        // Checked before cycles[0] is touched. Where no cycle is expected, the loop below has no
        // arrows to look for and never indexes the empty list.
        ASSERT_EQ(cycles.size(), test.cycle.empty() ? 0u : 1u) << joined(cycles);
        for (const auto& arrow : test.cycle) EXPECT_NE(cycles[0].find(arrow), std::string::npos) << cycles[0];
        // The screens call the service's code, which its header declares.
        auto usedBySymbols = test.usedBySymbols;
        // Pushed to a copy, since the cases are const. The other two kept links get no symbol use,
        // so they have to pass by the names their files use.
        usedBySymbols.push_back({"velmora_music_ui", "velmora_music_services"});
        // Stands in for reading symbols from object files: the objects of this tree hold
        // preprocessed text and have no symbols.
        const auto unused = layers::unusedLinks(graph, tree.targets, [&](const Link& link) {
            return std::any_of(usedBySymbols.begin(), usedBySymbols.end(),
                               [&](const Link& used) { return used.from == link.from && used.to == link.to; });
        });
        ASSERT_EQ(unused.size(), test.unused.empty() ? 0u : 1u) << joined(unused);
        if (!unused.empty()) {
            // The message must start with the expected text: rfind with position 0 matches at the
            // beginning or not at all.
            EXPECT_EQ(unused[0].rfind(test.unused, 0), 0u) << unused[0];
            if (!test.stale.empty()) {
                // An unused link that a stale include kept must name that include, so that both
                // can be removed together.
                EXPECT_NE(unused[0].find("stale: " + test.stale), std::string::npos) << unused[0];
            }
        }
        // Asked in every case, also where no link is unused, so an include that is really used
        // must not be called stale.
        const auto stale = layers::staleIncludes(graph);
        ASSERT_EQ(stale.size(), test.stale.empty() ? 0u : 1u) << joined(stale);
        if (!stale.empty()) {
            EXPECT_EQ(stale[0].rfind(test.stale, 0), 0u) << stale[0];
        }
    }
}

// The same checkers on the product's own tree, which must already be built. The first checks make
// sure the graph is full, because an empty or partial one would pass everything after them.
TEST(IncludeLayersTest, NoIncludeRunsUpTheHouse) {
    const Targets targets = layers::readTargets(PRODUCT_TARGETS);
    const auto graph = layers::readIncludeGraph(testsupport::sourceDir(), testsupport::buildDir(), targets);
    // An unreadable list gives an empty graph, in which no checker could find anything. The ASSERT
    // ends the test here, before such a result can look like success.
    ASSERT_GT(graph.includes.size(), 500u) << "compile_commands.json is missing or short";
    // Each product folder must have at least one file with an owner; the total above could be
    // reached even if one whole folder were missing from the list.
    for (const char* folder : {"platform/", "common/", "desktop/", "tools/"}) {
        const bool seen = std::any_of(graph.owners.begin(), graph.owners.end(),
                                      [&](const auto& owned) { return owned.first.rfind(folder, 0) == 0; });
        EXPECT_TRUE(seen) << "no source of " << folder;
    }
    // Sources belong to the target that compiles them, headers to the one compiling their source.
    EXPECT_EQ(graph.owners.at("platform/base/AtomicFile.cpp"), "velmora_platform_file");
    // The header goes with EventLoop.cpp, though AtomicFile.cpp in the same folder belongs to
    // another target. at() throws for a file the graph does not know, which fails the test too.
    EXPECT_EQ(graph.owners.at("platform/base/EventLoop.h"), "velmora_platform_base");
    // An object without records hides whatever it includes, so the results below count only when
    // this list is empty.
    EXPECT_TRUE(graph.unread.empty()) << "objects the build has no dependency records of (build first):"
                                      << joined(graph.unread);
    const auto violations = layers::includeViolations(graph, targets);
    EXPECT_TRUE(violations.empty()) << joined(violations);
    const auto cycles = layers::libraryCycles(graph, targets);
    EXPECT_TRUE(cycles.empty()) << joined(cycles);
    // A stale include breaks no layer rule but can keep a link alive, so the real tree may have
    // none.
    const auto stale = layers::staleIncludes(graph);
    EXPECT_TRUE(stale.empty()) << joined(stale);
}
