// The watch's playlist files: exact bytes of each kind, the pinned string
// escaping, round trips, and the parsers on hostile text.

#include "common/ClientCommon/Music/Engine/JSPF.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <json/version.h>
#include <openssl/evp.h>

#include <random>

#include "common/ClientCommon/Util/UTF8.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"

using namespace Music;
using namespace enginetest;

namespace {

// Hashes the whole text in one call and prints the 16 digest bytes as 32 uppercase hex digits.
// Case matters, because the result is compared character by character with the hash and the
// identifier the serializers produce.
std::string md5(const std::string& text) {
    unsigned char digest[16];
    unsigned length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    // Room for 32 digits and a terminator. Each snprintf writes two digits and a zero, and the
    // next call overwrites that zero; the last one, at index 32, ends the string.
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
    return hex;
}

// Built from the byte range, not from a C string, so a zero byte would not cut the text short. The
// pointer is dereferenced unchecked, so callers expecting null compare the pointer itself.
std::string textOf(const JSPF::SerializedDataPtr& data) { return std::string(data->data.begin(), data->data.end()); }

// The file as the engine must write it: HASHED with the identifier member
// put first into the "playlist" object.
std::string withIdentifier(const std::string& hashed) {
    // HASHED must begin with exactly this text, since substr drops that many characters without
    // looking at them. A comma always follows the identifier, so an empty playlist object cannot
    // go through here; KeyOrderAndEnvelope spells that case out by hand.
    const std::string head = "{\"playlist\":{";
    return head + "\"identifier\":\"" + md5(hashed) + "\"," + hashed.substr(head.size());
}

// Every file exists, with a length of 1000 bytes.
class AllFiles final : public JSPF::PersonalPlaylistParser::Delegate {
public:
    // Notes the question before answering it, so a test can check which paths the parser looked up
    // and that it looked up none for a refused location. The answer carries the path it was asked
    // for.
    std::shared_ptr<const WebDav::ObjectInfo> getFileAtPath(const WebDav::Path& path) const override {
        asked.push_back(path.toString());
        auto info = std::make_shared<WebDav::ObjectInfo>();
        info->path = path;
        info->contentLength = 1000;
        return info;
    }
    // Mutable because the delegate method is const. Paths stay in the order of the calls, repeats
    // included, so comparing with a list also proves how often the parser asked.
    mutable std::vector<std::string> asked;
};

// A listing without any file: the parser must still build the track and mark it MISSING instead of
// dropping the entry.
class NoFiles final : public JSPF::PersonalPlaylistParser::Delegate {
public:
    std::shared_ptr<const WebDav::ObjectInfo> getFileAtPath(const WebDav::Path&) const override { return nullptr; }
};

// Two source entries but only one track: s2 has none, so the written counts and the source list
// differ in length. The name mixes two-byte characters with a slash, because the first must be
// escaped and the second must not.
RemotePlaylistPtr samplePlaylist() {
    PlaylistIdentity id{"MAC", "ID1", "", ""};
    id.buildUniqueIdentifier();
    return remotePlaylist(
        "Caf\xc3\xa9 /\xc3\xbc", id, "/personal/f/playlist.jspf",
        {{"s1", remoteTrack(meta("Song \xc3\xa9", 100, "Art", "Alb"), "A1", "/personal/f/A1.sbc")}, {"s2", nullptr}});
}

}  // namespace

TEST(JSPFWriterTest, PlaylistFileBytes) {
    const auto data = JSPF::PersonalPlaylistSerializer::serialize(samplePlaylist());
    const std::string hashed =
        R"({"playlist":{"capabilities":3,"creator":"Korvex","duration":100,"numTracks":1,"playlistType":1,)"
        R"("title":"Caf\u00e9 /\u00fc","track":[{"identifier":"A1","album":"Alb","creator":"Art","duration":100,)"
        R"("location":["A1.sbc"],"title":"Song \u00e9"}],"identity":{"sourcedevice":"MAC","sourceplaylistId":"ID1",)"
        R"("sourceplaylistlocation":"","sourcetracks":[{"localpath":"A1.sbc","quality":1,"sourcepath":"s1"},)"
        R"({"sourcepath":"s2"}],"version":"2.0"}}})";
    EXPECT_EQ(textOf(data), withIdentifier(hashed));
    // The reported hash is the digest of the text before the identifier goes in, not of the final
    // bytes.
    EXPECT_EQ(data->hash, md5(hashed));
    EXPECT_EQ(JSPF::PersonalPlaylistSerializer::serialize(nullptr), nullptr);
}

// Pins the two files that sit above the single playlists. Both write locations relative to the
// root passed in, so /personal/f/H1.sbc becomes f/H1.sbc, while a playlist file writes them
// relative to its own folder.
TEST(JSPFWriterTest, AllTracksAndMasterFileBytes) {
    const auto a = remoteTrack(meta("\xe2\x99\xab One", 61, "A", "B"), "H1", "/personal/f/H1.sbc");
    const auto b = remoteTrack(meta("Two", 9, "", ""), "H2", "/personal/g/H2.sbc");
    const auto noPath = remoteTrack(meta("x"), "H3", "");
    // The null entry and the track without a path are left out and not counted: numTracks is 2 and
    // the duration is 61 + 9 = 70. The other two keep their order.
    const auto all = JSPF::AllTracksPlaylistSerializer::serialize({a, nullptr, noPath, b}, WebDav::Path("/personal"));
    const std::string allHashed =
        R"({"playlist":{"capabilities":15,"creator":"Korvex","duration":70,"numTracks":2,"playlistType":9,)"
        R"("title":"Personal music all tracks playlist","track":[{"identifier":"H1","album":"B","creator":"A",)"
        R"("duration":61,"location":["f/H1.sbc"],"title":"\u266b One"},{"identifier":"H2","album":"","creator":"",)"
        R"("duration":9,"location":["g/H2.sbc"],"title":"Two"}]}})";
    EXPECT_EQ(textOf(all), withIdentifier(allHashed));

    auto master = std::make_shared<MasterPlaylist>();
    // The middle item has a name and a hash but no path, so nothing could be located by it; the
    // expected file passes over it. The third name checks that quotes inside a title are escaped.
    master->items = {{"Caf\xc3\xa9", WebDav::Path("/personal/f/playlist.jspf"), "AB12"},
                     {"skipped", WebDav::Path(), "00"},
                     {"Two \"2\"", WebDav::Path("/personal/g/playlist.jspf"), "CD34"}};
    const auto written = JSPF::MasterPlaylistSerializer::serialize(master, WebDav::Path("/personal"));
    // Each entry's identifier is the hash of the playlist file it points to. The identifier added
    // in front of them is this file's own.
    const std::string masterHashed =
        R"({"playlist":{"creator":"Korvex","title":"Personal music master playlist","track":[)"
        R"({"identifier":"AB12","location":["f/playlist.jspf"],"title":"Caf\u00e9"},)"
        R"({"identifier":"CD34","location":["g/playlist.jspf"],"title":"Two \"2\""}]}})";
    EXPECT_EQ(textOf(written), withIdentifier(masterHashed));
    EXPECT_EQ(JSPF::MasterPlaylistSerializer::serialize(nullptr, WebDav::Path("/personal")), nullptr);
    // An empty list is a valid file, unlike a null master playlist: the numbers are written as 0
    // and the track array as [], with no member left out.
    const auto empty = JSPF::AllTracksPlaylistSerializer::serialize({}, WebDav::Path("/personal"));
    EXPECT_EQ(
        textOf(empty),
        withIdentifier(R"({"playlist":{"capabilities":15,"creator":"Korvex","duration":0,)"
                       R"("numTracks":0,"playlistType":9,"title":"Personal music all tracks playlist","track":[]}})"));
}

// Member order decides the bytes and so the hash, which makes the comparison function part of the
// file format. Two of its rules are special: identifier comes before album, and identity comes
// after track although the alphabet says otherwise.
TEST(JSPFWriterTest, KeyOrderAndEnvelope) {
    EXPECT_TRUE(JSPF::JSPFWriter::Comparisson("identifier", "album"));
    // Asked the other way round as well, because a strict ordering must not call both of two keys
    // smaller.
    EXPECT_FALSE(JSPF::JSPFWriter::Comparisson("album", "identifier"));
    EXPECT_TRUE(JSPF::JSPFWriter::Comparisson("track", "identity"));
    EXPECT_FALSE(JSPF::JSPFWriter::Comparisson("identity", "track"));
    // Plain byte order: Z is 0x5A and a is 0x61, so capitals come first whatever the letter. On
    // the next line the shorter of two keys with a common start wins.
    EXPECT_TRUE(JSPF::JSPFWriter::Comparisson("Zeta", "alpha"));
    EXPECT_TRUE(JSPF::JSPFWriter::Comparisson("ab", "abc"));
    JSPF::JSPFWriter writer;
    // Only an object can become the playlist body; an array yields null and no file.
    EXPECT_EQ(writer.write(Json::Value(Json::arrayValue)), nullptr);
    const auto empty = writer.write(Json::Value(Json::objectValue));
    // With no other member the identifier stands alone and has no comma after it.
    EXPECT_EQ(textOf(empty), "{\"playlist\":{\"identifier\":\"" + md5("{\"playlist\":{}}") + "\"}}");
    // Members are set out of order on purpose. The writer must sort them to Z, b, n and put
    // identity last.
    Json::Value value(Json::objectValue);
    value["identity"] = Json::Value(Json::objectValue);
    value["b"] = true;
    // A null value is written as null; the member is not dropped.
    value["Z"] = Json::Value();
    value["n"] = -5;
    // An identifier already in the value is hashed as it stands, and then its place is taken by
    // the digest. The file thus holds one identifier, and the digest depends on the replaced one.
    value["identifier"] = "old";
    const auto replaced = writer.write(value);
    const std::string hashed = R"({"playlist":{"identifier":"old","Z":null,"b":true,"n":-5,"identity":{}}})";
    EXPECT_EQ(textOf(replaced),
              "{\"playlist\":{\"identifier\":\"" + md5(hashed) + R"(","Z":null,"b":true,"n":-5,"identity":{}}})");
}

// Covers the short escapes, other control characters, each UTF-8 length and malformed bytes. Above
// U+FFFF a surrogate pair is needed: F0 9F 8E B5 is U+1F3B5, less 0x10000 leaves 0xF3B5, whose
// upper ten bits 0x3C give D83C and lower ten bits 0x3B5 give DFB5.
TEST(JSPFWriterTest, StringEscapingIsPinned) {
    struct Case {
        // A std::string and not a char pointer, because one case holds a zero byte in the middle
        // and needs its explicit length of 3.
        std::string in;
        const char* out;
    } cases[] = {
        {"plain text 123", R"("plain text 123")"},
        {"caf\xc3\xa9", R"("caf\u00e9")"},
        {"a/b", R"("a/b")"},
        {"\"\\", R"("\"\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\x7f", "\"\x7f\""},
        {"\xc2\x80", R"("\u0080")"},
        {"\xe2\x82\xac", R"("\u20ac")"},
        {"\xef\xbf\xbf", R"("\uffff")"},
        {"\xf0\x9f\x8e\xb5", R"("\ud83c\udfb5")"},
        {"\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},
        // A byte that starts no valid sequence is U+FFFD, and the bytes after
        // it are written for themselves: nothing is swallowed.
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
        {"\xf7\xbf\xbf\xbf", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"\xff", R"("\ufffd")"},
        {"\xc3", R"("\ufffd")"},
        {"\xe2\x82", R"("\ufffd\ufffd")"},
        {"\xc0\x80", R"("\ufffd\ufffd")"},            // overlong
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // a surrogate
        {"\x80"
         "A",
         R"("\ufffdA")"},                                       // a stray continuation byte
        {"\xf0\x80\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // overlong four bytes
        {"Caf\xe9 Song", R"("Caf\ufffd Song")"},                // Latin-1: not read as a three-byte character
        {"\xe9t\xe9", R"("\ufffdt\ufffd")"},
    };
    for (const Case& c : cases) {
        // A fresh string for every case, so no output carries over into the next comparison.
        std::string out;
        JSPF::JSPFWriter::quoteString(c.in, out);
        // PrintToString shows control and non-ASCII bytes as escapes, which keeps the failure
        // message readable for broken input.
        EXPECT_EQ(out, c.out) << testing::PrintToString(c.in);
    }
}

TEST(JSPFWriterTest, EscapingMatchesTheJsonLibraryOfDebian12) {
    // Skipped, not failed, with another version, because the library's escaping may differ there
    // while the file format must not. The macro is wrapped in a string so that the text is
    // compared and not two pointers.
    if (std::string(JSONCPP_VERSION_STRING) != "1.9.5") GTEST_SKIP() << "pinned to jsoncpp 1.9.5's output";
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // A fixed seed: the standard defines this generator's sequence, so a failing text comes back
    // on the next run.
    std::mt19937 random(7);
    // Valid UTF-8 is written as the library writes it: every escape, every
    // length of sequence and the edges of each range.
    const std::vector<std::string> pieces = {"a",
                                             "Z",
                                             "0",
                                             "9",
                                             " ",
                                             "/",
                                             "\\",
                                             "\"",
                                             "\b",
                                             "\f",
                                             "\n",
                                             "\r",
                                             "\t",
                                             "\x01",
                                             "\x1f",
                                             "\x7f",
                                             "\xc2\x80",
                                             "\xc3\xa9",
                                             "\xdf\xbf",
                                             "\xe0\xa0\x80",
                                             "\xe2\x82\xac",
                                             "\xed\x9f\xbf",
                                             "\xee\x80\x80",
                                             "\xef\xbf\xbf",
                                             "\xf0\x90\x80\x80",
                                             "\xf0\x9f\x8e\xb5",
                                             "\xf4\x8f\xbf\xbf"};
    // Every text is 0 to 11 whole pieces. Since no piece is ever split, joining them always gives
    // valid UTF-8, the only input for which agreement with the library is asked.
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
        // Every third text gets a zero byte with a letter behind it, which would be lost if either
        // writer stopped at a terminator. The zero is built by count because a literal would end
        // at it.
        if (round % 3 == 0) text += std::string(1, '\0') + "x";
        std::string ours;
        JSPF::JSPFWriter::quoteString(text, ours);
        // Stops at the first difference instead of reporting thousands that share one cause.
        ASSERT_EQ(ours, Json::writeString(builder, Json::Value(text))) << testing::PrintToString(text);
    }
}

// Bytes that are not UTF-8: each bad byte is one U+FFFD and the writer never
// reads past it, so the text is what the valid text with U+FFFD in place of
// each bad byte gives.
TEST(JSPFWriterTest, BadBytesAreReplacedOneByOne) {
    std::mt19937 random(11);
    // Lead bytes for two, three and four byte sequences, the lowest and highest continuation
    // bytes, and bytes that are never valid. Drawn singly they mostly form broken text, but now
    // and then a valid pair such as C2 80, which must survive whole.
    const std::string alphabet = "aZ09 \"\x01\x7f\x80\xbf\xc2\xc3\xdf\xe0\xe2\xe9\xed\xef\xf0\xf4\xf7\xf8\xff";
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        std::string ours;
        JSPF::JSPFWriter::quoteString(text, ours);
        std::string repaired;
        // The same writer runs on the raw text and on the text repaired beforehand. Equal results
        // mean that the writer and replacingInvalidUTF8 agree on which bytes are bad and how many
        // replacements they give.
        JSPF::JSPFWriter::quoteString(KX::replacingInvalidUTF8(text), repaired);
        ASSERT_EQ(ours, repaired) << testing::PrintToString(text);
    }
}

// Writes, parses and writes again. Equal bytes at the end show that the parser keeps everything
// the writer puts into the file, so rereading a playlist does not change its hash.
TEST(JSPFRoundTripTest, WriterParserWriter) {
    const auto playlist = samplePlaylist();
    const auto first = JSPF::PersonalPlaylistSerializer::serialize(playlist);
    AllFiles files;
    JSPF::PersonalPlaylistParser parser;
    // The playlist's own path goes in because locations in the file are relative to its folder:
    // A1.sbc becomes /personal/f/A1.sbc.
    const auto parsed = parser.parse(textOf(first), playlist->getPath(), files);
    ASSERT_NE(parsed.playlist, nullptr);
    EXPECT_EQ(parsed.hash, first->hash);
    EXPECT_EQ(parsed.playlist->getId(), playlist->getId());
    EXPECT_EQ(parsed.playlist->getName(), playlist->getName());
    // The identity names a device and a playlist id, but its source location is empty; only the
    // case with a location in PlaylistFileCases gives FILE_SOURCE.
    EXPECT_EQ(parsed.playlist->getSourceType(), NO_SOURCE);
    ASSERT_EQ(parsed.playlist->getContent().getItems().size(), 2u);
    EXPECT_EQ(parsed.playlist->getContent().getItems()[0]->track->getPath().toString(), "/personal/f/A1.sbc");
    // The file holds no size. The 1000 comes from the listing, through the delegate.
    EXPECT_EQ(parsed.playlist->getContent().getItems()[0]->track->getSize(), 1000u);
    // The number in the key is not the position: s2 is the second entry and still has 0. In
    // PlaylistFileCases, the second of two entries with an empty source id has 1.
    EXPECT_EQ(parsed.playlist->getContent().getItems()[1]->identity.getKey(), "0:s2");
    // One lookup in all, since s2 has no local path to ask about.
    EXPECT_EQ(files.asked, (std::vector<std::string>{"/personal/f/A1.sbc"}));
    const auto second = JSPF::PersonalPlaylistSerializer::serialize(parsed.playlist);
    EXPECT_EQ(second->data, first->data);

    auto master = std::make_shared<MasterPlaylist>();
    master->items = {{"\xe6\x97\xa5\xe6\x9c\xac", WebDav::Path("/personal/f/playlist.jspf"), "AB"}};
    const auto masterText = JSPF::MasterPlaylistSerializer::serialize(master, WebDav::Path("/personal"));
    const auto reread = JSPF::MasterPlaylistParser::parse(textOf(masterText), WebDav::Path("/personal"));
    ASSERT_NE(reread, nullptr);
    EXPECT_TRUE(reread->isEqual(master));
    EXPECT_EQ(JSPF::MasterPlaylistSerializer::serialize(reread, WebDav::Path("/personal"))->data, masterText->data);
    const auto all = JSPF::AllTracksPlaylistSerializer::serialize({}, WebDav::Path("/personal"));
    // Reads back just the stored identifier, which must equal the hash reported when the file was
    // written.
    EXPECT_EQ(JSPF::AllTracksPlaylistParser::parseHash(textOf(all)), all->hash);
}

TEST(JSPFWriterTest, IdentifierChangesWithEveryWrittenField) {
    // The sample is built anew for each call, so equal hashes on the next line also show that
    // nothing in the file varies from one run to the next, such as a time or an address.
    const auto base = JSPF::PersonalPlaylistSerializer::serialize(samplePlaylist())->hash;
    EXPECT_EQ(JSPF::PersonalPlaylistSerializer::serialize(samplePlaylist())->hash, base);
    PlaylistIdentity id{"MAC", "ID1", "", ""};
    id.buildUniqueIdentifier();
    const auto track = remoteTrack(meta("Song \xc3\xa9", 100, "Art", "Alb"), "A1", "/personal/f/A1.sbc");
    // Each variant differs from the sample in one respect: the name, the order of the entries, the
    // duration (101 for 100), the track identifier and the file name. If one kept the old hash, a
    // reader comparing hashes would miss that change.
    const std::vector<RemotePlaylistPtr> changed = {
        remotePlaylist("Other", id, "/personal/f/playlist.jspf", {{"s1", track}, {"s2", nullptr}}),
        remotePlaylist("Caf\xc3\xa9 /\xc3\xbc", id, "/personal/f/playlist.jspf", {{"s2", nullptr}, {"s1", track}}),
        remotePlaylist("Caf\xc3\xa9 /\xc3\xbc", id, "/personal/f/playlist.jspf",
                       {{"s1", remoteTrack(meta("Song \xc3\xa9", 101, "Art", "Alb"), "A1", "/personal/f/A1.sbc")},
                        {"s2", nullptr}}),
        remotePlaylist("Caf\xc3\xa9 /\xc3\xbc", id, "/personal/f/playlist.jspf",
                       {{"s1", remoteTrack(meta("Song \xc3\xa9", 100, "Art", "Alb"), "A2", "/personal/f/A1.sbc")},
                        {"s2", nullptr}}),
        remotePlaylist("Caf\xc3\xa9 /\xc3\xbc", id, "/personal/f/playlist.jspf",
                       {{"s1", remoteTrack(meta("Song \xc3\xa9", 100, "Art", "Alb"), "A1", "/personal/f/B.sbc")},
                        {"s2", nullptr}}),
    };
    for (const auto& p : changed) EXPECT_NE(JSPF::PersonalPlaylistSerializer::serialize(p)->hash, base) << p->getName();
}

// Parses files with and without an identity, and one whose tracks are absent from the listing. The
// rules differ: the identity sets the id and the source entries, and without one the track array
// alone makes up the content.
TEST(JSPFParserTest, PlaylistFileCases) {
    AllFiles files;
    JSPF::PersonalPlaylistParser parser;
    const WebDav::Path path("/personal/f/playlist.jspf");
    // No identity: empty id, keyed by the file's path, entries without source ids.
    const auto anonymous = parser.parse(
        R"({"playlist":{"identifier":"X","title":"T","track":[{"location":["a.sbc"],"duration":5},{"location":["b.sbc"]}]}})",
        path, files);
    ASSERT_NE(anonymous.playlist, nullptr);
    EXPECT_EQ(anonymous.playlist->getIdentity().uniqueIdentifier_, "");
    EXPECT_EQ(anonymous.playlist->getId(), "/personal/f/playlist.jspf");
    EXPECT_EQ(anonymous.playlist->getSourceType(), NO_SOURCE);
    EXPECT_EQ(anonymous.hash, "X");
    ASSERT_EQ(anonymous.playlist->getContent().getItems().size(), 2u);
    EXPECT_EQ(anonymous.playlist->getContent().getItems()[1]->identity.getKey(), "1:");
    // Only the first track states a duration; a missing one counts as 0.
    EXPECT_EQ(anonymous.playlist->getDuration(), 5u);

    // Two source entries naming one local path: the first gets the track.
    const auto shared = parser.parse(
        R"({"playlist":{"track":[{"location":["a.sbc"]}],"identity":{"sourcedevice":"D","sourceplaylistId":"",)"
        R"("sourceplaylistlocation":"/l.m3u","sourcetracks":[{"localpath":"a.sbc","sourcepath":"p"},)"
        R"({"localpath":"a.sbc","sourcepath":"q"},7]}}})",
        path, files);
    ASSERT_NE(shared.playlist, nullptr);
    EXPECT_EQ(shared.playlist->getSourceType(), FILE_SOURCE);
    // Device, playlist id and location joined by colons. The id is empty here, so two colons meet.
    EXPECT_EQ(shared.playlist->getId(), "D::/l.m3u");
    // The source list has three elements, but 7 is not an object and is passed over without
    // spoiling the others.
    ASSERT_EQ(shared.playlist->getContent().getItems().size(), 2u);
    EXPECT_NE(shared.playlist->getContent().getItems()[0]->track, nullptr);
    EXPECT_EQ(shared.playlist->getContent().getItems()[1]->track, nullptr);

    // A file the listing lacks: kept with its path, state 2, no size.
    NoFiles none;
    const auto missing = parser.parse(R"({"playlist":{"track":[{"location":["a.sbc"],"duration":9}]}})", path, none);
    const auto& track = missing.playlist->getContent().getItems()[0]->track;
    EXPECT_EQ(track->getPath().toString(), "/personal/f/a.sbc");
    EXPECT_EQ(track->getState(), RemoteTrack::MISSING);
    // The file says 9, yet a missing track adds nothing to the playlist's duration or size; both
    // count only what is there to play.
    EXPECT_EQ(missing.playlist->getDuration(), 0u);
    EXPECT_EQ(missing.playlist->getDataSize(), 0u);
}

TEST(JSPFParserTest, HostileText) {
    const WebDav::Path path("/personal/f/playlist.jspf");
    // Brackets that are never closed. A parser that recursed once per bracket without a limit
    // could exhaust the stack, so the nesting must be refused early.
    std::string deep(100000, '[');
    std::string deepObject;
    for (int i = 0; i < 5000; ++i) deepObject += "{\"playlist\":";
    // Well-formed JSON whose title alone is as long as the limit, so the text around it pushes it
    // over. Its size is the only ground for refusal.
    std::string huge = R"({"playlist":{"title":")" + std::string(JSPF::kMaxFileSize, 'x') + "\"}}";
    struct Case {
        const char* name;
        std::string text;
        // Whether a playlist comes out. Damage to the text or its outer shape gives null, while
        // members of the wrong type inside a proper playlist object are ignored and the rest is
        // kept.
        bool playlist;
    } cases[] = {
        {"empty", "", false},
        {"truncated", R"({"playlist":{"title":"a","tra)", false},
        {"not JSON", "hello", false},
        {"array root", "[1,2]", false},
        {"playlist not an object", R"({"playlist":[]})", false},
        {"string root", R"("playlist")", false},
        {"deep arrays", deep, false},
        {"deep objects", deepObject, false},
        {"too large", huge, false},
        {"wrong member types", R"({"playlist":{"title":5,"track":{"a":1},"identity":[]}})", true},
        {"duplicate members", R"({"playlist":{"title":"a","title":"b","track":[],"track":[{"location":["x.sbc"]}]}})",
         true},
        {"tracks of the wrong shape", R"({"playlist":{"track":[1,"a",null,[],{"location":"x.sbc"},{"location":[5]}]}})",
         true},
    };
    AllFiles files;
    for (const Case& c : cases) {
        JSPF::PersonalPlaylistParser parser;
        const auto result = parser.parse(c.text, path, files);
        EXPECT_EQ(result.playlist != nullptr, c.playlist) << c.name;
        // The master parser is held to the same column, so both must accept and refuse the same
        // texts.
        EXPECT_EQ(JSPF::MasterPlaylistParser::parse(c.text, WebDav::Path("/personal")) != nullptr, c.playlist)
            << c.name;
        // None of the texts has an identifier, so the hash is empty for the accepted ones too.
        EXPECT_EQ(JSPF::AllTracksPlaylistParser::parseHash(c.text), "") << c.name;
    }
    // The delegate is shared by all cases. Only the second of the two duplicate track members
    // names a usable location, so there may be one lookup of x.sbc or none; a second lookup, or
    // one of another path, fails.
    EXPECT_TRUE(files.asked.empty() || files.asked == std::vector<std::string>{"/personal/f/x.sbc"});
}

// A bad number or location costs only that value. The entry stays, so the positions of the tracks
// in the playlist do not shift.
TEST(JSPFParserTest, NumbersAndLocationsFromTheWatch) {
    struct Case {
        std::string trackJson;
        uint32_t duration;
        const char* path;  // "" when the location names no file
    } cases[] = {
        {R"({"location":["a.sbc"],"duration":200})", 200, "/personal/f/a.sbc"},
        {R"({"location":["a.sbc"],"duration":-5})", 0, "/personal/f/a.sbc"},
        {R"({"location":["a.sbc"],"duration":99999999999})", 0, "/personal/f/a.sbc"},
        {R"({"location":["a.sbc"],"duration":1e300})", 0, "/personal/f/a.sbc"},
        {R"({"location":["a.sbc"],"duration":"7"})", 0, "/personal/f/a.sbc"},
        {R"({"location":["/"],"duration":1})", 1, ""},
        {R"({"location":[".."],"duration":1})", 1, ""},
        {R"({"location":["../g/a.sbc"],"duration":1})", 1, ""},
        {R"({"location":["%2e%2e"],"duration":1})", 1, ""},
        {R"({"location":["%2e%2e/%2e%2e/etc"],"duration":1})", 1, ""},
        {R"({"location":["http://127.0.0.1/x.sbc"],"duration":1})", 1, ""},
        {R"({"location":["/personal/g/a.sbc"],"duration":1})", 1, ""},
        {R"({"location":["a\u0000.sbc"],"duration":1})", 1, ""},
        {R"({"location":[],"duration":1})", 1, ""},
    };
    for (const Case& c : cases) {
        // New for each case, so that an empty list of lookups speaks for this case alone.
        AllFiles files;
        JSPF::PersonalPlaylistParser parser;
        const auto result = parser.parse(R"({"playlist":{"track":[)" + c.trackJson + "]}}",
                                         WebDav::Path("/personal/f/playlist.jspf"), files);
        ASSERT_NE(result.playlist, nullptr) << c.trackJson;
        // at() throws if the parser dropped the entry instead of clearing its path.
        const auto& track = result.playlist->getContent().getItems().at(0)->track;
        // Values outside the range become 0 and are neither clamped nor wrapped: 99999999999 cut
        // to 32 bits would be 1215752191. A number in quotes does not count as a number.
        EXPECT_EQ(track->getMetadata().duration, c.duration) << c.trackJson;
        // A path must stay within the playlist's folder, also after percent decoding: %2e%2e is
        // two dots. Even /personal/g/a.sbc is refused, because it is absolute.
        EXPECT_EQ(track->getPath().toString(), c.path) << c.trackJson;
        if (std::string(c.path).empty()) {
            // A refused location must not reach the listing at all, not merely have its answer
            // ignored.
            EXPECT_TRUE(files.asked.empty()) << c.trackJson;
        }
    }
}

TEST(JSPFParserTest, MasterEntries) {
    const auto master = JSPF::MasterPlaylistParser::parse(
        R"({"playlist":{"track":[{"title":"A","identifier":"1","location":["a/playlist.jspf"]},)"
        R"({"title":"dot","location":["./playlist.jspf"]},{"title":"up","location":["x/../../y/playlist.jspf"]},)"
        R"({"title":"abs","location":["/etc/playlist.jspf"]},{"title":"none"},{"title":"empty","location":[""]},)"
        R"({"title":"root file","location":["playlist.jspf"]},{"title":"enc","location":["%2e%2e/playlist.jspf"]},)"
        R"({"title":"A again","identifier":"2","location":["a/playlist.jspf"]}]}})",
        WebDav::Path("/personal"));
    ASSERT_NE(master, nullptr);
    // Of nine entries two remain. Refused are paths that climb out, absolute or encoded ones,
    // missing or empty ones, and a file lying directly in the root, with or without a leading dot.
    ASSERT_EQ(master->items.size(), 2u);
    EXPECT_EQ(master->items[0], (MasterPlaylist::Item{"A", WebDav::Path("/personal/a/playlist.jspf"), "1"}));
    // Two entries for one path are both kept, in file order; the parser does not merge them.
    EXPECT_EQ(master->items[1].name, "A again");
    const auto none = JSPF::MasterPlaylistParser::parse(R"({"playlist":{}})", WebDav::Path("/personal"));
    // A playlist object without tracks is an empty master playlist. Null is left for text that is
    // no playlist at all.
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->items.empty());
}

TEST(MasterPlaylistTest, EqualityIgnoresOrder) {
    auto a = std::make_shared<MasterPlaylist>();
    a->items = {{"A", WebDav::Path("/personal/a/playlist.jspf"), "1"},
                {"B", WebDav::Path("/personal/b/playlist.jspf"), "2"}};
    auto b = a->clone();
    // Reorders the copy only. If clone() shared its items with the source, both would change
    // together and the comparison would prove nothing.
    std::swap(b->items[0], b->items[1]);
    EXPECT_TRUE(a->isEqual(b));
    // After the swap index 0 holds B, so this changes nothing but its hash, from 2 to 3; that
    // alone must break equality.
    b->repelaceItemAtIndex(0, {"B", WebDav::Path("/personal/b/playlist.jspf"), "3"});
    EXPECT_FALSE(a->isEqual(b));
    // An index past the end is ignored: nothing is appended, and the size stays at 2.
    b->repelaceItemAtIndex(5, {});
    EXPECT_EQ(b->items.size(), 2u);
    EXPECT_FALSE(a->isEqual(nullptr));
    // An item made from a null playlist gets an empty path, the kind of item the master serializer
    // leaves out.
    EXPECT_EQ(MasterPlaylist::Item(nullptr, "h").path, WebDav::Path());
}
