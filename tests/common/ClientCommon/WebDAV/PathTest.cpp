/*
 * Fixes the rules for paths in tables of inputs and expected results: how they are normalised,
 * split, joined and compared. Smaller tests cover the property names, the lookup of an item in a
 * listed folder, and the byte count of a stream wrapper. The empty path and the root are distinct
 * values throughout, and many cases exist to keep them apart.
 */
#include "common/ClientCommon/WebDAV/Path.h"

#include <gtest/gtest.h>

#include "common/ClientCommon/WebDAV/InputStreamProxy.h"
#include "common/ClientCommon/WebDAV/Properties.h"

using WebDav::Path;

// Empty input stays empty, while "./" and ".." become the root. A ".." removes the component
// before it, so "/a/../b" becomes "/b", and at the root it has nothing to remove. Names that
// merely contain two dots, such as "..b", are kept.
TEST(WebDavPath, MakeValidPathNormalises) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},          {"/", "/"},         {"//", "/"},          {"a/b/", "/a/b"},         {"/a/b", "/a/b"},
        {"a//b", "/a/b"},  {"/a/./b", "/a/b"}, {"/a/../b", "/b"},    {"/../../x", "/x"},       {"..", "/"},
        {"/a/b/..", "/a"}, {"./", "/"},        {"/a/..b", "/a/..b"}, {"/a/b../c", "/a/b../c"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Path::makeValidPath(in), out) << in;
}

// The root's parent is the empty path, which gives a walk upwards its end. getAllParents() lists
// the nearest parent first and includes the root but not the path itself.
TEST(WebDavPath, ParentsAndNames) {
    EXPECT_EQ(Path("/a").getParent(), Path("/"));
    EXPECT_EQ(Path("/a/b").getParent(), Path("/a"));
    EXPECT_TRUE(Path("/").getParent().empty());
    EXPECT_TRUE(Path().getParent().empty());
    EXPECT_EQ(Path("/a/b/c").getAllParents(), (std::vector<Path>{"/a/b", "/a", "/"}));
    EXPECT_TRUE(Path("/").getAllParents().empty());

    struct Case {
        const char* path;
        const char* name;
        const char* extension;
        const char* stem;
    } cases[] = {
        {"/x/song.sbc", "song.sbc", "sbc", "song"},
        {"/x/song.", "song.", "", "song."},
        {"/x/a.b.c", "a.b.c", "c", "a.b"},
        {"/x/plain", "plain", "", "plain"},
        {"/", "", "", ""},
        {"", "", "", ""},
    };
    // The last dot splits the name, so "a.b.c" has the extension "c" and the stem "a.b". A
    // trailing dot does not start an extension: "song." remains whole as its own stem.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Path(c.path).getFilename(), c.name);
        EXPECT_EQ(Path(c.path).getFileExtension(), c.extension);
        EXPECT_EQ(Path(c.path).getFilenameWithoutExtension(), c.stem);
    }
}

TEST(WebDavPath, AppendingAndRelativePaths) {
    Path root("/");
    root += "a/";
    EXPECT_EQ(root, Path("/a"));
    root += "b";
    EXPECT_EQ(root, Path("/a/b"));
    root += "";
    EXPECT_EQ(root, Path("/a/b"));
    EXPECT_EQ(Path::createWithRelativePath("c", "/a"), Path("/a/c"));
    // A leading slash makes the part absolute, and the base is ignored.
    EXPECT_EQ(Path::createWithRelativePath("/c", "/a"), Path("/c"));
    EXPECT_EQ(Path::createWithRelativePath("", "/a"), Path("/a"));
    // Without a base there is nothing to resolve against, so the result is empty even though the
    // part is not.
    EXPECT_EQ(Path::createWithRelativePath("c", Path()), Path());
}

// A relative part from the watch never leaves the folder it is appended to.
TEST(WebDavPath, RelativePartsNeverClimbAboveTheirBase) {
    const std::pair<const char*, const char*> cases[] = {
        {"../x", "/music/x"},      {"../../../etc", "/music/etc"},
        {"a/../../b", "/music/b"}, {"./a/./b", "/music/a/b"},
        {"..", "/music"},          {"a/..", "/music"},
    };
    // Each ".." stops at the base: "../../../etc" on /music gives /music/etc, and "a/../../b"
    // gives /music/b.
    for (const auto& [part, out] : cases) {
        const Path built = Path::createWithRelativePath(part, "/music");
        EXPECT_EQ(built, Path(out)) << part;
        // Both checks are needed because a path does not count as its own parent, and ".."
        // resolves to the base itself.
        EXPECT_TRUE(built == Path("/music") || Path("/music").isParentOf(built)) << part;
    }
}

// A shared prefix of characters is not enough: /abc is not below /a. When the other path is not
// below the base, its relative path is the full path unchanged, and for equal paths it is empty.
TEST(WebDavPath, BelowMeansComponentByComponent) {
    struct Case {
        const char* parent;
        const char* other;
        bool isParent;
        const char* relative;
    } cases[] = {
        {"/a", "/a/b", true, "b"}, {"/a", "/a/b/c", true, "b/c"}, {"/a", "/a", false, ""},
        {"/a", "/x", false, "/x"}, {"/a", "/abc", false, "/abc"}, {"/a/b", "/a/bc/d", false, "/a/bc/d"},
        {"/", "/a", false, "/a"},  {"", "/a", false, "/a"},       {"/a/b", "/x", false, "/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parent) + " " + c.other);
        EXPECT_EQ(Path(c.parent).isParentOf(Path(c.other)), c.isParent);
        EXPECT_EQ(Path(c.other).getRelativePathForBasePath(Path(c.parent)), c.relative);
    }
    EXPECT_TRUE(Path("/a").isDirectParentOf(Path("/a/b")));
    EXPECT_FALSE(Path("/a").isDirectParentOf(Path("/a/b/c")));
    EXPECT_FALSE(Path("/a").isDirectParentOf(Path("/a")));
    // The root is a special case: isDirectParentOf() accepts it here, while isParentOf() in the
    // table above says false for the same pair.
    EXPECT_TRUE(Path("/").isDirectParentOf(Path("/a")));
    EXPECT_FALSE(Path("/").isDirectParentOf(Path("/")));
}

TEST(WebDavProperties, NamesAndCodes) {
    EXPECT_EQ(WebDav::PropertyID::codeForName("getcontentlength"), WebDav::PropertyID::CONTENT_LENGTH);
    EXPECT_FALSE(WebDav::PropertyID::codeForName("displayname"));
    // Going from name to code and back must give the same name, so two names cannot share one
    // code.
    for (const auto& [name, code] : WebDav::PropertyID::stringToCodeMap())
        EXPECT_EQ(WebDav::PropertyID::nameForCode(code), name);
}

TEST(WebDavProperties, FindItemLooksOnlyInTheListedFolder) {
    WebDav::FolderContent content;
    WebDav::ObjectInfo::Builder folder, child;
    folder.object()->path = "/p";
    child.object()->path = "/p/t.sbc";
    EXPECT_EQ(content.findItem("/p/t.sbc"), nullptr) << "no folder listed yet";
    content.folder = folder.object();
    content.children.push_back(child.object());
    EXPECT_EQ(content.findItem("/p/t.sbc"), child.object());
    EXPECT_EQ(content.findItem("/q/t.sbc"), nullptr);
    EXPECT_EQ(content.findItem("/p/u.sbc"), nullptr);
    EXPECT_EQ(content.findItem("/p/q/t.sbc"), nullptr) << "a namesake deeper down";
}

namespace {
// Leaves the buffer untouched, since only the number of bytes matters to the test.
class BytesStream : public KX::InputStream {
public:
    explicit BytesStream(size_t size) : size_(size) {}
    bool open() override {
        offset_ = 0;
        return true;
    }
    void close() override {}
    int64_t read(uint8_t*, size_t length) override {
        // Shortens the last read to what is left, then gives 0 as the end: 250 bytes read by
        // hundreds come as 100, 100, 50 and 0.
        const size_t n = std::min(length, size_ - offset_);
        offset_ += n;
        return static_cast<int64_t>(n);
    }
    uint64_t getOffset() override { return offset_; }

private:
    size_t size_, offset_ = 0;
};
}  // namespace

TEST(WebDavInputStreamProxy, CountsSinceTheLastOpen) {
    EXPECT_EQ(WebDav::InputStreamProxy::createPtr(nullptr), nullptr);
    auto proxy = WebDav::InputStreamProxy::createPtr(std::make_shared<BytesStream>(250));
    uint8_t buffer[100];
    // The second round shows that open() starts the count anew. Otherwise it would end at 500.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(proxy->open());
        while (proxy->read(buffer, sizeof buffer) > 0) {
        }
        EXPECT_EQ(proxy->bytesRead(), 250u);
        EXPECT_EQ(proxy->getOffset(), 250u);
    }
}
