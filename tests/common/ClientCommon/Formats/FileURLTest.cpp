/*
 * Checks the conversions between local paths and file URLs. fromPath and toPath are tested on text
 * alone, and for absolute paths toPath must give back what fromPath was given. toLocalPath depends
 * on which files exist, so its test first fills a temporary folder. These three answer with a
 * value or an error, while withoutDriveLetter and schemeOf answer with plain text that may be
 * empty.
 */
#include "common/ClientCommon/Formats/FileURL.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TestEnvironment.h"

namespace url = KX::FileURL;

namespace {

// Escapes use upper-case hex, and "/" and "+" stay as they are. The path is treated as bytes, not
// as UTF-8: the lone Latin-1 byte E9 becomes "%E9" and comes back unchanged.
TEST(FileURLTest, EncodesEveryByteOutsideTheUnreservedSet) {
    const struct {
        std::string path;
        std::string url;
    } cases[] = {
        {"/a/b.mp3", "file:///a/b.mp3"},
        {"/Music/A B+C.mp3", "file:///Music/A%20B+C.mp3"},
        {"/x/a-b_c.d~e", "file:///x/a-b_c.d~e"},
        {"/x/%#?;:@&=$,!'()*[]", "file:///x/%25%23%3F%3B%3A%40%26%3D%24%2C%21%27%28%29%2A%5B%5D"},
        {"/Caf\xC3\xA9/\xC3\x89t\xC3\xA9.mp3", "file:///Caf%C3%A9/%C3%89t%C3%A9.mp3"},
        {"/latin1/\xE9t\xE9.mp3", "file:///latin1/%E9t%E9.mp3"},
        {"/", "file:///"},
    };
    for (const auto& c : cases) {
        auto made = url::fromPath(c.path);
        ASSERT_TRUE(made) << c.path;
        EXPECT_EQ(*made, c.url);
        auto back = url::toPath(*made);
        ASSERT_TRUE(back) << c.url;
        EXPECT_EQ(*back, c.path) << "byte for byte";
    }
    EXPECT_EQ(url::fromPath("").error().code, url::kNotAbsolutePath);
    EXPECT_EQ(url::fromPath("relative/x.mp3").error().code, url::kNotAbsolutePath);
}

// The scheme and "localhost" match in any case, the slashes of the host part may be missing, and a
// query or fragment is cut.
TEST(FileURLTest, DecodesTheFormsOtherProgramsWrite) {
    const struct {
        const char* url;
        const char* path;
    } good[] = {
        {"file:///a%20b/c.mp3", "/a b/c.mp3"},
        {"FILE://localhost/Users/x/a+b.m4a", "/Users/x/a+b.m4a"},
        {"file://LocalHost/x", "/x"},
        {"file:/x/y", "/x/y"},
        {"file:///x/y.mp3?query#frag", "/x/y.mp3"},
        {"file:///%c3%a9", "/\xC3\xA9"},
    };
    for (const auto& c : good) {
        auto path = url::toPath(c.url);
        ASSERT_TRUE(path) << c.url << ": " << path.error().message;
        EXPECT_EQ(*path, c.path);
    }
    // The codes tell three faults apart: no file scheme, a host other than localhost, and a path
    // that is empty, relative or wrongly escaped. "%00" is refused too, since a NUL would end the
    // path early in system calls.
    const struct {
        const char* url;
        int code;
    } bad[] = {
        {"http://host/a.mp3", url::kNotFileURL},
        {"/plain/path", url::kNotFileURL},
        {"C:\\Music\\a.mp3", url::kNotFileURL},
        {"file://otherhost/a.mp3", url::kRemoteHost},
        {"file://", url::kBadPath},
        {"file:", url::kBadPath},
        {"file:///a%2", url::kBadPath},
        {"file:///a%zz", url::kBadPath},
        {"file:///a%00b", url::kBadPath},
        {"file:relative", url::kBadPath},
    };
    for (const auto& c : bad) {
        auto path = url::toPath(c.url);
        ASSERT_FALSE(path) << c.url;
        EXPECT_EQ(path.error().code, c.code) << c.url;
    }
}

// The file the whole text names comes first; a query or fragment is cut
// only when it does not, never down to a folder; with no file at all the
// answer is the whole path, else toPath's.
TEST(FileURLTest, ALocalPathIsTheFileTheWholeTextNames) {
    const std::string dir = testsupport::makeTempDir("fileurl");
    // The names are chosen to compete. "/a" is what remains of "/a#2.mp3" after a cut, and
    // "/d%41.mp3" stands beside "/dA.mp3" to show that the decoded name wins.
    for (const char* name : {"/a#1.mp3", "/a", "/b.mp3", "/c%zz.mp3", "/d%41.mp3", "/dA.mp3"})
        testsupport::writeFile(dir + name, "audio");
    // Cutting "/e #1/none.mp3" at "#" leaves this folder, which must not be taken for the file.
    ASSERT_EQ(::mkdir((dir + "/e ").c_str(), 0700), 0);
    // With three times kMaxCuts marks after the name, a search that gave up after kMaxCuts cuts
    // from the end would not reach "/b.mp3".
    const std::string hashes(3 * url::kMaxCuts, '#');
    // With no file to find, "/none.mp3#x" keeps its fragment because the whole text decodes.
    // "/none.mp3?q=%zz" does not decode whole, so toPath's answer, cut at "?", is used.
    const struct {
        std::string url;
        std::string path;  // "" for an error
    } cases[] = {
        {"file://" + dir + "/a#1.mp3", dir + "/a#1.mp3"},
        {"file://" + dir + "/a%231.mp3", dir + "/a#1.mp3"},
        {"file://" + dir + "/a#1.mp3?t=1#x", dir + "/a#1.mp3"},
        {"file://" + dir + "/a#2.mp3", dir + "/a"},
        {"file://" + dir + "/b.mp3?x=1#y?z", dir + "/b.mp3"},
        {"file://" + dir + "/b.mp3" + hashes, dir + "/b.mp3"},
        {"file://" + dir + "/c%zz.mp3", dir + "/c%zz.mp3"},
        {"file://" + dir + "/d%41.mp3", dir + "/dA.mp3"},
        {"file://" + dir + "/e #1/none.mp3", dir + "/e #1/none.mp3"},
        {"file://" + dir + "/none.mp3#x", dir + "/none.mp3#x"},
        {"file://" + dir + "/none.mp3?q=%zz", dir + "/none.mp3"},
        {"file://" + dir + "/none%zz.mp3", ""},
        {"file://elsewhere" + dir + "/b.mp3", ""},
        // Written on Windows: the drive is dropped only when the path with it
        // names no file.
        {"file://localhost/C:" + dir + "/b.mp3", dir + "/b.mp3"},
        {"file:///c:" + dir + "/a#1.mp3?t=1", dir + "/a#1.mp3"},
        {"file:///C:" + dir + "/none.mp3", "/C:" + dir + "/none.mp3"},
        {"file:///CD:" + dir + "/b.mp3", "/CD:" + dir + "/b.mp3"},
        {"file:///C:b.mp3", "/C:b.mp3"},
    };
    for (const auto& c : cases) {
        auto path = url::toLocalPath(c.url);
        // valueOr turns an error into "", so this one comparison serves both kinds of case; the
        // block below then tells an error from an empty path.
        EXPECT_EQ(path.valueOr(std::string()), c.path) << c.url;
        if (c.path.empty()) {
            ASSERT_FALSE(path) << c.url;
            EXPECT_EQ(path.error().code, url::toPath(c.url).error().code) << c.url;
        }
    }
}

// A drive is one letter and a colon at the very start, so "Re:", "/1:" and "/m/C:" stay. After a
// leading slash the colon must be followed by a slash or the end: "/C:/Users/a.mp3" loses "/C:",
// while "/C:a.mp3" is kept whole.
TEST(FileURLTest, WithoutDriveLetter) {
    EXPECT_EQ(url::withoutDriveLetter("C:\\Music\\a.mp3"), "\\Music\\a.mp3");
    EXPECT_EQ(url::withoutDriveLetter("c:a.mp3"), "a.mp3");
    EXPECT_EQ(url::withoutDriveLetter("/C:/Users/a.mp3"), "/Users/a.mp3");
    EXPECT_EQ(url::withoutDriveLetter("/C:"), "");
    EXPECT_EQ(url::withoutDriveLetter("/C:a.mp3"), "/C:a.mp3");
    EXPECT_EQ(url::withoutDriveLetter("/1:/a.mp3"), "/1:/a.mp3");
    EXPECT_EQ(url::withoutDriveLetter("Re:Zero.mp3"), "Re:Zero.mp3");
    EXPECT_EQ(url::withoutDriveLetter("/m/C:/a.mp3"), "/m/C:/a.mp3");
    EXPECT_EQ(url::withoutDriveLetter(""), "");
}

// The scheme is given in lower case. A single letter before the colon counts as a drive, and a
// slash before the colon means a path, so both give "".
TEST(FileURLTest, SchemeOfText) {
    EXPECT_EQ(url::schemeOf("HTTP://x"), "http");
    EXPECT_EQ(url::schemeOf("svn+ssh://x"), "svn+ssh");
    EXPECT_EQ(url::schemeOf("C:\\x"), "");
    EXPECT_EQ(url::schemeOf("Music/a:b.mp3"), "");
    EXPECT_EQ(url::schemeOf("a.mp3"), "");
}

}  // namespace
