/*
 * Checks the XML form in which playlists are stored, by writing lists with serialize and reading
 * them back with parse. Small builders make playlists and tracks whose text needs XML escaping,
 * and one comparison helper checks the fields that must survive. Other cases feed parse
 * handwritten XML: an earlier form whose elements are named after the playlist's id, numbers that
 * do not parse, and input that must be refused with a given error code.
 */
#include "common/ClientCommon/Music/Library/PlaylistStoreFile.h"

#include <gtest/gtest.h>

namespace store = Music::PlaylistStoreFile;
using Music::LocalPlaylistInfo;
using Music::LocalTrackInfo;

namespace {

// A machine id that begins with a digit, as /etc/machine-id usually does.
constexpr const char* kMachineId = "0f3a9c2e4b5d46e8a1c7e9b3d5f70a12";

// The fixed artist and album hold "&", "<", ">" and both kinds of quote, so a round trip of any
// such track also tests escaping.
LocalTrackInfo track(const std::string& path, const std::string& title, uint32_t duration) {
    LocalTrackInfo info;
    info.sourceInfo.filePath = path;
    info.metadata.title = title;
    info.metadata.artist = "Artist & <Co>";
    info.metadata.album = "\"Album\" 'x'";
    info.metadata.duration = duration;
    return info;
}

// The three identity parts must be set before buildUniqueIdentifier() is called, since the
// identifier is made from them; a part changed later would leave it stale.
LocalPlaylistInfo playlist(const std::string& uuid, const std::string& name, int64_t created) {
    LocalPlaylistInfo info;
    info.description.name = name;
    info.description.sourceType = Music::INTERNAL_SOURCE;
    info.description.creationTime = created;
    auto& id = info.description.identity;
    id.sourceDevice_ = kMachineId;
    id.sourceId_ = uuid;
    id.sourceLocation_ = "database";
    id.buildUniqueIdentifier();
    return info;
}

// The size check comes first because the loop indexes both vectors. A failed ASSERT leaves only
// this helper, so the calling test runs on. The source type is compared with INTERNAL_SOURCE
// itself, not with the wanted record.
void expectEqual(const std::vector<LocalPlaylistInfo>& got, const std::vector<LocalPlaylistInfo>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].description.identity, want[i].description.identity);
        EXPECT_EQ(got[i].description.name, want[i].description.name);
        EXPECT_EQ(got[i].description.sourceType, Music::INTERNAL_SOURCE);
        EXPECT_EQ(got[i].description.creationTime, want[i].description.creationTime);
        EXPECT_EQ(got[i].tracksInfo, want[i].tracksInfo);
    }
}

TEST(PlaylistStoreFileTest, RoundTripWithAMachineIdThatBeginsWithADigit) {
    LocalPlaylistInfo first =
        playlist("6B1E0C3A-90D1-4B8E-9F7A-1C2D3E4F5A6B", "Run \xC3\xA9t\xC3\xA9 <fast>", 1700000000);
    // The second path holds Latin-1 bytes that are not valid UTF-8; a file name is just bytes, so
    // it must come back unchanged or the track would no longer name its file. Its duration is the
    // largest a uint32_t holds, and its title is empty.
    first.tracksInfo = {track("/home/u/Music/a b+c.mp3", "A", 215), track("/m/\xE9t\xE9.mp3", "", 4294967295u)};
    // After 2038: a 32-bit "%d" would write a wrong time.
    LocalPlaylistInfo second = playlist("0D1E0C3A-90D1-4B8E-9F7A-1C2D3E4F5A6B", "", 4102444800LL);
    // A creation time of -1 must survive as it is; it is also what parse gives for a time it
    // cannot read.
    LocalPlaylistInfo third = playlist("uuid-3", "Never set", -1);
    const std::vector<LocalPlaylistInfo> all = {first, second, third};

    const std::string bytes = store::serialize(all);
    // The id is written as an attribute value, where a leading digit is allowed; an XML element
    // name may not begin with one.
    EXPECT_NE(bytes.find("<playlist id=\"0f3a9c2e"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("<creationTime>4102444800</creationTime>"), std::string::npos);
    auto parsed = store::parse(bytes);
    ASSERT_TRUE(parsed) << parsed.error().message;
    expectEqual(*parsed, all);
    // Writing the parsed lists again must give the same bytes, which also catches a loss in fields
    // that expectEqual does not compare.
    EXPECT_EQ(store::serialize(*parsed), bytes);
}

// NAME serves as both the element's name and the id: "abc:u:database" gives the source device
// "abc" and the playlist name "Old a". The second track is spelled "TRACK" and has no metadata,
// and "other" is a child that is no track.
std::string oldFormElement(const std::string& name) {
    return "\t<" + name + ">\n\t\t<description><name>Old " + name.substr(0, 1) +
           "</name><sourceType>4</sourceType><identity><sourceDevice>" + name.substr(0, name.find(':')) +
           "</sourceDevice><sourceId>u</sourceId><sourceLocation>database</sourceLocation></identity>"
           "<creationTime>12</creationTime></description>\n\t\t<tracks><track><filepath>/a.mp3</filepath>"
           "<metadata><title>T</title><album/><artist/><duration>7</duration></metadata></track>"
           "<TRACK><filepath>/b.mp3</filepath></TRACK><other/></tracks>\n\t</" +
           name + ">\n";
}

TEST(PlaylistStoreFileTest, ReadsTheEarlierFormNamedAfterTheId) {
    // "0f3a:u:database" and "9:u:database" are not well-formed XML element names, yet parse must
    // accept them. The ordinary "x:u:database" element that follows shows that reading goes on
    // correctly after such a name.
    for (const std::string device : {"abc", "0f3a", "9"}) {
        const std::string bytes = "<?xml version=\"1.0\"?>\n<playlists>\n" + oldFormElement(device + ":u:database") +
                                  oldFormElement("x:u:database") + "</playlists>\n";
        auto parsed = store::parse(bytes);
        ASSERT_TRUE(parsed) << device << ": " << parsed.error().message;
        ASSERT_EQ(parsed->size(), 2u) << device;
        const LocalPlaylistInfo& info = parsed->front();
        EXPECT_EQ(info.description.identity.uniqueIdentifier_, device + ":u:database");
        EXPECT_EQ(info.description.name, "Old " + device.substr(0, 1));
        EXPECT_EQ(info.description.creationTime, 12);
        ASSERT_EQ(info.tracksInfo.size(), 2u) << "\"track\" in any case, other children skipped";
        EXPECT_EQ(info.tracksInfo[0].metadata.duration, 7u);
        EXPECT_EQ(info.tracksInfo[1].sourceInfo.filePath, "/b.mp3");
    }
}

TEST(PlaylistStoreFileTest, NumbersThatDoNotParseTakeTheirDefaults) {
    // A number counts only if the whole text, apart from spaces around it, parses and fits its
    // type. So "12abc" gives -1 and not 12, twenty nines overflow int64_t and give -1, and a
    // duration of "-1" gives 0 instead of wrapping to 4294967295.
    const struct {
        const char* creationTime;
        const char* duration;
        int64_t wantTime;
        uint32_t wantDuration;
    } cases[] = {
        {"abc", "x", -1, 0},
        {"", "", -1, 0},
        {"99999999999999999999", "-1", -1, 0},
        {"12abc", "4294967296", -1, 0},
        {" -5 ", " 42 ", -5, 42},
    };
    for (const auto& c : cases) {
        // The playlist has no id and its source type is not a number; it must still load, with
        // INTERNAL_SOURCE as the type.
        const std::string bytes = std::string("<playlists><playlist><description><creationTime>") + c.creationTime +
                                  "</creationTime><sourceType>x</sourceType></description><tracks><track>"
                                  "<metadata><duration>" +
                                  c.duration +
                                  "</duration></metadata></track></tracks>"
                                  "</playlist></playlists>";
        auto parsed = store::parse(bytes);
        ASSERT_TRUE(parsed) << c.creationTime;
        ASSERT_EQ(parsed->size(), 1u);
        EXPECT_EQ(parsed->front().description.creationTime, c.wantTime) << c.creationTime;
        EXPECT_EQ(parsed->front().description.sourceType, Music::INTERNAL_SOURCE);
        EXPECT_EQ(parsed->front().tracksInfo.at(0).metadata.duration, c.wantDuration) << c.duration;
    }
}

TEST(PlaylistStoreFileTest, BadFilesAreErrors) {
    // Cutting the last 20 bytes removes the root's closing tag, so "truncated" stands for a file
    // whose writing stopped midway. It must be an error, not a shorter list.
    const std::string good = store::serialize({playlist("u", "n", 1)});
    const struct {
        const char* name;
        std::string bytes;
        int code;
    } cases[] = {
        {"empty", "", store::kNotXml},
        {"truncated", good.substr(0, good.size() - 20), store::kNotXml},
        {"not xml", "\x01\x02garbage", store::kNotXml},
        {"other root", "<?xml version=\"1.0\"?><list/>", store::kNoRoot},
    };
    for (const auto& c : cases) {
        auto parsed = store::parse(c.bytes);
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_EQ(parsed.error().code, c.code) << c.name;
    }
    // A store without playlists is still a valid document and loads as an empty list, unlike the
    // zero-byte input above, which is an error.
    auto empty = store::parse(store::serialize({}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

}  // namespace
