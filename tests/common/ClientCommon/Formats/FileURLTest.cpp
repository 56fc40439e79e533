#include "common/ClientCommon/Formats/FileURL.h"

#include <gtest/gtest.h>

namespace url = KX::FileURL;

namespace {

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

TEST(FileURLTest, SchemeOfText) {
    EXPECT_EQ(url::schemeOf("HTTP://x"), "http");
    EXPECT_EQ(url::schemeOf("svn+ssh://x"), "svn+ssh");
    EXPECT_EQ(url::schemeOf("C:\\x"), "");
    EXPECT_EQ(url::schemeOf("Music/a:b.mp3"), "");
    EXPECT_EQ(url::schemeOf("a.mp3"), "");
}

}  // namespace
