// music-library scan of library XML files: one larger than the reader once
// refused, read in a stream with its memory near what is kept, a broken one
// whose reason is said, and ones with a damaged record, which costs that
// record alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/base/ThreadSanitizer.h"
#include "tests/support/DamagedLibraries.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolRun.h"

namespace {

using testsupport::runTool;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A library of COUNT tracks, each with a comment of COMMENTBYTES that no one
// keeps, and one playlist of its first three tracks.
void writeLibrary(const std::string& path, int count, std::size_t commentBytes) {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>Library Persistent ID</key><string>L</string>\n\t<key>Tracks</key>\n\t<dict>\n";
    const std::string comment(commentBytes, 'c');
    for (int id = 1; id <= count; ++id) {
        const std::string n = std::to_string(id);
        out << "\t\t<key>" << n << "</key>\n\t\t<dict><key>Track ID</key><integer>" << n
            << "</integer><key>Name</key><string>Song " << n << "</string><key>Comments</key><string>" << comment
            << "</string><key>Persistent ID</key><string>P" << n
            << "</string><key>Track Type</key><string>File</string><key>Location</key><string>file:///m/" << n
            << ".mp3</string></dict>\n";
    }
    out << "\t</dict>\n\t<key>Playlists</key>\n\t<array><dict><key>Name</key><string>Big</string>"
           "<key>Playlist Persistent ID</key><string>00000000000000B1</string><key>Playlist Items</key><array>";
    for (int id = 1; id <= 3; ++id) out << "<dict><key>Track ID</key><integer>" << id << "</integer></dict>";
    out << "</array></dict></array>\n</dict>\n</plist>\n";
}

// 120 MiB, beyond the 100 MiB once refused: read whole, in a fraction of
// its size in memory (a tree of it took some ten times its size).
TEST(MusicLibraryScanLibraryTest, ALargeLibraryIsReadInAStream) {
    const std::string dir = testsupport::makeTempDir("large-library");
    const std::string library = dir + "/Library.xml";
    writeLibrary(library, 30000, 4000);
    const auto size = static_cast<long>(std::filesystem::file_size(library));
    ASSERT_GT(size, 120L << 20);
    const auto run = runTool("music-library", {"--library-xml", library, "scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "playlist \"Big\"\n  source: library\n")) << run.out.substr(0, 2000);
    EXPECT_TRUE(has(run.out, "  tracks: 3\n"));
#ifdef VELMORA_THREAD_SANITIZER
    // The race checker keeps shadow memory beside every byte the tool
    // touches (several times the tool's own), which its peak counts too.
    GTEST_SKIP() << "the peak memory is not measured in a build with ThreadSanitizer (its shadow memory counts in it)";
#else
    EXPECT_LT(run.maxResidentKiB, size / 1024 / 2) << "peak memory in KiB, for a file of " << size << " bytes";
#endif
}

// A broken library: scan says which file and why, and exits 1; one cut
// short is said to end early, at its last line.
TEST(MusicLibraryScanLibraryTest, ABrokenLibraryIsSaidWithItsReason) {
    const std::string dir = testsupport::makeTempDir("broken-library");
    const std::string library = dir + "/Library.xml";
    writeLibrary(library, 2, 10);
    const std::string whole = testsupport::readFile(library);
    const std::string cut = whole.substr(0, whole.find("</dict>\n\t<key>Playlists"));
    testsupport::writeFile(library, cut);
    const std::string lastLine = std::to_string(std::count(cut.begin(), cut.end(), '\n') + 1);
    auto run = runTool("music-library", {"--library-xml", library, "scan"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.err, library + ": Failed to load a dictionary: the file ends early (line " + lastLine + ")\n"))
        << run.err;
    EXPECT_FALSE(has(run.err, "Extra content")) << run.err;
    testsupport::writeFile(library, whole.substr(0, whole.find("<key>Track Type")) + "</plist>\n");
    run = runTool("music-library", {"--library-xml", library, "scan"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.err, library + ": Failed to load a dictionary: not XML: Opening and ending tag mismatch: "))
        << run.err;
    EXPECT_TRUE(has(run.err, "(line ")) << run.err;
}

// An empty library and one cut before its first element (inside its
// DOCTYPE) are said in the tool's own words, the cut one with its line.
TEST(MusicLibraryScanLibraryTest, AnEmptyOrCutLibraryIsSaidInTheToolsOwnWords) {
    const std::string dir = testsupport::makeTempDir("cut-library");
    const std::string library = dir + "/Library.xml";
    const struct {
        std::string bytes;
        std::string says;
    } cases[] = {
        {"", "the file is empty"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple",
         "the file ends early (line 2)"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist SYSTEM \"PropertyList-1.0.dtd\">\n<!-- x",
         "the file ends early (line 3)"},
    };
    for (const auto& c : cases) {
        testsupport::writeFile(library, c.bytes);
        auto run = runTool("music-library", {"--library-xml", library, "scan"});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(has(run.err, library + ": Failed to load a dictionary: " + c.says + "\n")) << run.err;
        EXPECT_FALSE(has(run.err, "not XML")) << run.err;
    }
}

// What a scan printed, without the time it took.
std::string shownOf(const std::string& out) {
    const auto took = out.find(", scan took ");
    return took == std::string::npos ? out : out.substr(0, took);
}

// The table of damaged records, as a person runs the scan (the client's
// library manager, as the window runs it): what the scan shows of the
// damaged library is what it shows of the undamaged one without what the
// damage costs, and what it says names the damaged lines.
TEST(MusicLibraryScanLibraryTest, ADamagedRecordCostsItselfAloneAndIsSaidWithItsLine) {
    const std::string dir = testsupport::makeTempDir("damaged-library");
    const std::string library = dir + "/Library.xml";
    for (const testsupport::DamagedLibrary& c : testsupport::damagedLibraries(dir, "audio")) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(library, c.expected);
        const auto expected = runTool("music-library", {"--library-xml", library, "scan"});
        ASSERT_EQ(expected.status, 0) << expected.err;
        ASSERT_TRUE(has(expected.out, "source: library")) << expected.out;
        EXPECT_FALSE(has(expected.err, "line ")) << expected.err;
        testsupport::writeFile(library, c.damaged);
        const auto damaged = runTool("music-library", {"--library-xml", library, "scan"});
        EXPECT_EQ(damaged.status, 0) << damaged.err;
        EXPECT_EQ(shownOf(damaged.out), shownOf(expected.out));
        for (const long line : c.lines) {
            EXPECT_TRUE(testsupport::namesLine({damaged.err}, line)) << line << "\n" << damaged.err;
        }
        if (c.lines.empty()) {
            EXPECT_EQ(damaged.err, expected.err);
        }
    }
}

}  // namespace
