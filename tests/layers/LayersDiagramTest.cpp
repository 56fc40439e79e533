// The layers diagram of ARCHITECTURE.md is the one the build's targets give:
// its layout is shown on a few targets, its place in a document between the
// markers, then the document's own diagram is compared with the build's.

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "LayersDiagram.h"
#include "tests/support/TestEnvironment.h"

// Levels follow from the links: velmora_platform_file links nothing and gets 0, velmora_log links
// it and gets 1, velmora_platform_base takes its highest link, velmora_log at 1, and gets 2, and
// watch-dav gets 3. Threads::Threads and PkgConfig::GLIB are not keys of the map, so they raise
// nothing.
TEST(LayersDiagramTest, EachTargetStandsAboveWhatItLinks) {
    const layers::Targets targets = {
        {"velmora_platform_file", {"STATIC_LIBRARY", "platform/base/", "", {}}},
        {"velmora_log", {"STATIC_LIBRARY", "common/Logging/", "", {"velmora_platform_file", "Threads::Threads"}}},
        {"velmora_platform_base",
         {"STATIC_LIBRARY", "platform/base/", "", {"velmora_log", "velmora_platform_file", "PkgConfig::GLIB"}}},
        {"velmora_util", {"STATIC_LIBRARY", "common/ClientCommon/Util/", "", {}}},
        {"watch-dav", {"EXECUTABLE", "tools/watch-dav/", "", {"velmora_platform_base", "velmora_util"}}},
    };
    // The level number stands only on a level's first row; a further folder of that level, such as
    // platform at 0, leaves the column blank. The folder is the first part of the path, so
    // common/ClientCommon/Util/ shows as common.
    EXPECT_EQ(layers::layersDiagram(targets),
              "```\n"
              "level  folder    targets (each links only targets on lower levels)\n"
              "   3   tools     watch-dav\n"
              "   2   platform  velmora_platform_base\n"
              "   1   common    velmora_log\n"
              "   0   common    velmora_util\n"
              "       platform  velmora_platform_file\n"
              "```\n");
}

TEST(LayersDiagramTest, OnlyTheBlockBetweenTheMarkersIsReplaced) {
    const std::string document =
        std::string("# Title\ntext\n") + layers::kDiagramBegin + "\nold\n" + layers::kDiagramEnd + "\nmore\n";
    const auto old = layers::diagramIn(document);
    ASSERT_TRUE(old);
    // The newline after the begin marker belongs to the marker's line, while the block keeps its
    // own last newline.
    EXPECT_EQ(*old, "old\n");
    const auto updated = layers::withDiagram(document, "new\n");
    ASSERT_TRUE(updated);
    EXPECT_EQ(*updated,
              std::string("# Title\ntext\n") + layers::kDiagramBegin + "\nnew\n" + layers::kDiagramEnd + "\nmore\n");
    // One document has neither marker, the other has both but the end first; each must be refused
    // with the same code.
    for (const std::string& broken :
         {std::string("no markers\n"), std::string(layers::kDiagramEnd) + "\n" + layers::kDiagramBegin + "\n"}) {
        const auto refused = layers::withDiagram(broken, "new\n");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, layers::kNoMarkers);
    }
}

TEST(LayersDiagramTest, ArchitectureShowsTheBuildsLayers) {
    const layers::Targets targets = layers::readTargets(PRODUCT_TARGETS);
    // Checked first, so that a missing list is reported as such and not as a diagram that differs.
    ASSERT_GT(targets.size(), 20u) << "the build's list " << PRODUCT_TARGETS << " is missing or short";
    const std::string path = testsupport::sourceDir() + "/ARCHITECTURE.md";
    const auto shown = layers::diagramIn(testsupport::readFile(path));
    ASSERT_TRUE(shown) << path << ": " << shown.error().message;
    const std::string diagram = layers::layersDiagram(targets);
    EXPECT_EQ(*shown, diagram) << path << "'s layers diagram differs from the build's targets; refresh it with\n  "
                               << layers::kRefreshCommand;
    // The width limit is checked on the generated text, so it holds whatever the document shows;
    // size counts bytes.
    std::istringstream lines(diagram);
    std::string line;
    while (std::getline(lines, line)) EXPECT_LE(line.size(), 110u) << line;
}
