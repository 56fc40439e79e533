// The command line of watch-music sync, as a table of what people type.

#include "tools/watch-music/SyncArguments.h"

#include <gtest/gtest.h>

#include "tools/common/PskArgument.h"

namespace {

using watchmusic::parseSiteAddress;
using watchmusic::parseSyncArguments;

// Files after a playlist's name belong to it until the next option. "Late" shows that --key and
// its value may come in between: c.mp3 still goes to "Late", while --replaygain and --remove set
// values for the whole sync.
TEST(SyncArgumentsTest, PlaylistsRunToTheNextOptionAndKeepTheirKeys) {
    const auto parsed = parseSyncArguments({"--token-file", "t", "--playlist", "Road trip", "a.mp3", "b.mp3", "a.mp3",
                                            "--playlist", "Late", "--key", "evening", "c.mp3", "--replaygain",
                                            "--playlist", "Empty", "--remove", "gym", "--remove-others"});
    ASSERT_TRUE(parsed) << parsed.error().message;
    ASSERT_EQ(parsed->playlists.size(), 3u);
    EXPECT_EQ(parsed->playlists[0].name, "Road trip");
    // With no --key, the playlist's name doubles as its key.
    EXPECT_EQ(parsed->playlists[0].key, "Road trip");
    // The repeated a.mp3 must survive in its place: a playlist is an ordered list, not a set.
    EXPECT_EQ(parsed->playlists[0].files, (std::vector<std::string>{"a.mp3", "b.mp3", "a.mp3"}));
    EXPECT_EQ(parsed->playlists[1].key, "evening");
    EXPECT_EQ(parsed->playlists[1].files, std::vector<std::string>{"c.mp3"});
    // A playlist without files parses; it is no error at this stage.
    EXPECT_TRUE(parsed->playlists[2].files.empty());
    EXPECT_EQ(parsed->remove, std::vector<std::string>{"gym"});
    EXPECT_TRUE(parsed->removeOthers);
    EXPECT_TRUE(parsed->replayGain);
    EXPECT_FALSE(parsed->siteApi);
}

TEST(SyncArgumentsTest, WrongCommandLinesSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Messages are compared whole, so a change of wording must be made here too. The '--psk' row
    // also gives nothing to do, yet the unknown option is what gets reported. In the row with
    // playlists A and B, B's explicit key A collides with the key A that the first takes from its
    // name.
    const std::vector<Case> cases = {
        {{"--playlist", "A", "a.mp3"}, "--token-file is needed: storage on the watch is booked at the web API"},
        {{"--token-file", "t"}, "nothing to do: give a --playlist, --remove or --remove-others"},
        {{"--token-file"}, "--token-file needs a value"},
        {{"--token-file", "t", "--playlist"}, "--playlist needs a value"},
        {{"--token-file", "t", "--playlist", "A", "--key"}, "--key needs a value"},
        {{"--token-file", "t", "--playlist", "A", "--key", ""}, "--key needs a value"},
        {{"--token-file", "t", "--playlist", "A", "--playlist", "B", "--key", "A"}, "two playlists with the key 'A'"},
        {{"--token-file", "t", "--playlist", "A", "--remove", "A"}, "the playlist 'A' is both given and to be removed"},
        {{"--token-file", "t", "x.mp3", "--playlist", "A"}, "'x.mp3' belongs to no --playlist"},
        {{"--token-file", "t", "--psk", "00"}, "unknown option '--psk'"},
        {{"--token-file", "t", "--site-api", "127.0.0.1:8443", "--remove-others"},
         "--site-api takes https://HOST[:PORT], not '127.0.0.1:8443'"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseSyncArguments(c.args);
        // Fatal, because error() is read next and holds a message only when parsing failed.
        ASSERT_FALSE(parsed) << c.error;
        EXPECT_EQ(parsed.error().message, c.error);
        EXPECT_EQ(parsed.error().domain, tools::kArgumentErrorDomain);
    }
}

TEST(SyncArgumentsTest, SiteAddresses) {
    struct Case {
        std::string url;
        bool valid;
        std::string host;
        int port;
    };
    // Without a port, 443 is taken; a given one must be all digits from 1 to 65535. A lone final
    // slash is accepted, a path is not.
    const std::vector<Case> cases = {
        {"https://127.0.0.1:8443", true, "127.0.0.1", 8443},
        {"https://127.0.0.1:8443/", true, "127.0.0.1", 8443},
        {"https://api.example.test", true, "api.example.test", 443},
        {"https://h:1", true, "h", 1},
        {"https://h:65535", true, "h", 65535},
        {"https://h:65536", false, "", 0},
        {"https://h:0", false, "", 0},
        {"https://h:", false, "", 0},
        {"https://h:12x", false, "", 0},
        {"https://:443", false, "", 0},
        {"https://-h", false, "", 0},
        {"https://h/path", false, "", 0},
        {"https://user@h", false, "", 0},
        {"http://h", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        const auto address = parseSiteAddress(c.url);
        EXPECT_EQ(address.has_value(), c.valid) << c.url;
        // Rejected rows carry only placeholders for host and port. If one is wrongly accepted, the
        // check above has already failed, and comparing placeholders would add noise.
        if (address && c.valid) {
            EXPECT_EQ(address->host, c.host) << c.url;
            EXPECT_EQ(address->port, c.port) << c.url;
        }
    }
}

}  // namespace
