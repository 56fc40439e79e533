// The multicast DNS resolver: the packet it sends, the answers it takes and
// refuses, and resolutions against our responder inside the test's own
// network namespace.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/ClientCommon/Music/MDNS/MDNSResolver.h"
#include "tests/support/netns/OwnNetwork.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A reply with the question for NAME echoed and one answer whose name points at it.
Bytes reply(uint16_t id, const std::string& name, uint16_t type, Bytes data, const std::string& answerName = "") {
    // The 12-byte header, high bytes first: the id, flags 0x8400 (an authoritative response), one
    // question, one answer and no further records.
    Bytes p{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0x84, 0, 0, 1, 0, 1, 0, 0, 0, 0};
    // Borrows the encoder under test for the name and skips its 12-byte header. The result is
    // dereferenced unchecked, so the name must be one that can be encoded.
    const Bytes question = *Music::makeQueryPacket(name, 0);
    p.insert(p.end(), question.begin() + 12, question.end());
    if (answerName.empty())
        p.insert(p.end(), {0xc0, 12});
    else {
        const Bytes other = *Music::makeQueryPacket(answerName, 0);
        // Drops the question's type and class, four bytes, because the answer record brings its
        // own.
        p.insert(p.end(), other.begin() + 12, other.end() - 4);
    }
    // Type, class IN with the cache-flush bit, a lifetime of 120 seconds and the data length. Only
    // the low byte of the length is written, so data must stay below 256 bytes.
    p.insert(p.end(), {0, static_cast<uint8_t>(type), 0x80, 1, 0, 0, 0, 120, 0, static_cast<uint8_t>(data.size())});
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// The caller decides which ids count as its own; the default 7 is the id most packets below are
// built with.
std::optional<std::string> found(const Bytes& p, const std::string& name, uint16_t accepted = 7) {
    return Music::findAddress(p.data(), p.size(), name, [accepted](uint16_t id) { return id == accepted; });
}

TEST(MDNSPackets, QueryLayout) {
    const Bytes q = *Music::makeQueryPacket("watch.local", 0x1234);
    const Bytes expected{0x12, 0x34, 0,   0, 0,   1,   0,   0,   0,   0, 0, 0, 5, 'w', 'a',
                         't',  'c',  'h', 5, 'l', 'o', 'c', 'a', 'l', 0, 0, 1, 0, 1};
    EXPECT_EQ(q, expected);
    // Six characters, three length bytes, then the closing zero with type and class: 12 + 9 + 5 =
    // 26 bytes.
    EXPECT_EQ(Music::makeQueryPacket("a.local.", 1)->size(),
              12u + (1 + 5 + 0 + 3) + 5);  // empty last part: two zero bytes
    // A part of a DNS name holds at most 63 bytes, as the top two bits of its length byte mark
    // pointers.
    EXPECT_FALSE(Music::makeQueryPacket(std::string(64, 'x') + ".local", 1));
}

TEST(MDNSPackets, WhichAnswersMatch) {
    EXPECT_EQ(found(reply(7, "watch.local", 1, {192, 168, 1, 20}), "watch.local"), "192.168.1.20");
    EXPECT_EQ(found(reply(7, "watch.local", 1, {192, 168, 1, 20}), "WATCH.Local"), "192.168.1.20");
    // The first four bytes are the address and a surplus byte is ignored, while three bytes,
    // below, are too few.
    EXPECT_EQ(found(reply(7, "watch.local", 1, {1, 2, 3, 4, 5}), "watch.local"), "1.2.3.4");
    // Type 28 is an IPv6 address; its 16 bytes would be long enough, so it is the type that
    // refuses it.
    EXPECT_FALSE(found(reply(7, "watch.local", 28, Bytes(16, 1)), "watch.local"));
    EXPECT_FALSE(found(reply(7, "watch.local", 1, {1, 2, 3}), "watch.local"));
    EXPECT_FALSE(found(reply(8, "watch.local", 1, {1, 2, 3, 4}), "watch.local"));
    EXPECT_FALSE(found(reply(7, "watch.local", 1, {1, 2, 3, 4}, "other.local"), "watch.local"));
    EXPECT_FALSE(found(reply(7, "watch.local", 1, {1, 2, 3, 4}), "watch.loca"));
    Bytes noAnswers = reply(7, "watch.local", 1, {1, 2, 3, 4});
    // The low byte of the answer count: the record is still in the packet, but the header no
    // longer announces it.
    noAnswers[7] = 0;
    EXPECT_FALSE(found(noAnswers, "watch.local"));
}

TEST(MDNSPackets, MalformedDatagramsAreIgnored) {
    const Bytes good = reply(7, "watch.local", 1, {1, 2, 3, 4});
    // Header, encoded "watch.local" (1 + 5 + 1 + 5 + 1 = 13), type and class: the answer's name
    // starts at offset 29.
    const std::size_t answerName = 12 + 13 + 4;
    // The address ends the packet, so each shorter prefix, the empty one included, lacks something
    // needed.
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(found(Bytes(good.begin(), good.begin() + static_cast<long>(cut)), "watch.local")) << cut;
    struct Case {
        const char* what;
        uint8_t high;
        uint8_t low;
    };
    // The packet is 45 bytes long, so 0xff points past its end. The reserved cases keep the valid
    // target 12, so only their top two bits can refuse them.
    for (const Case& c : {Case{"itself", 0xc0, static_cast<uint8_t>(answerName)}, Case{"forward", 0xc0, 0xff},
                          Case{"reserved 01", 0x40, 12}, Case{"reserved 10", 0x80, 12}}) {
        Bytes bad = good;
        bad[answerName] = c.high;
        bad[answerName + 1] = c.low;
        EXPECT_FALSE(found(bad, "watch.local")) << c.what;
    }
    // Two names pointing at each other, each pointer backwards from itself.
    Bytes loop{0, 7, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 'a', 0xc0, 16, 1, 'b', 0xc0, 12};
    // Filled beforehand to show that a failed read leaves the text empty, even though "b" and "a"
    // can be read before the names repeat.
    std::string text = "x";
    EXPECT_FALSE(Music::readNodeName(loop.data(), loop.data() + loop.size(), 16, text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(Music::readNodeName(nullptr, nullptr, 0, text));
    EXPECT_FALSE(Music::readNodeName(loop.data(), loop.data() + loop.size(), std::nullopt, text));
    // The result is the offset of the last byte the name takes where it stands, here the pointer's
    // second byte at 30, not a place near the jump's target.
    EXPECT_EQ(Music::readNodeName(good.data(), good.data() + good.size(), answerName, text), answerName + 1);
    EXPECT_EQ(text, "watch.local");
}

// Runs a real resolver against a responder process. An ASSERT that fails inside startResponder
// leaves only that helper, and the test body goes on.
class MDNSInNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!testsupport::netns::inOwnNetwork(&why)) GTEST_SKIP() << "no network namespace of our own: " << why;
    }
    void startResponder(std::vector<std::string> options) {
        const std::string dir = testsupport::makeTempDir("mdns");
        options.insert(options.begin(), {testsupport::tool("mdns-responder"), "--name", "Watch-1.local", "--address",
                                         "10.20.30.40", "--ready-file", dir + "/ready"});
        responder = testsupport::dav::ChildProcess::spawn(options, dir + "/responder.out");
        ASSERT_TRUE(responder);
        // Up to 2400 waits of 25 ms, one minute, for the responder to write its ready file; a
        // query sent earlier could go unanswered.
        for (int i = 0; i < 2400 && testsupport::readFile(dir + "/ready").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_FALSE(testsupport::readFile(dir + "/ready").empty()) << testsupport::readFile(dir + "/responder.out");
    }
    std::optional<std::string> waitForAddress(std::chrono::seconds limit = std::chrono::seconds(60)) {
        // Gives back whatever is there at the limit, so a resolution that never succeeds fails the
        // comparison instead of hanging the test.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!resolver->ipAddress() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return resolver->ipAddress();
    }

    std::unique_ptr<testsupport::dav::ChildProcess> responder;
    std::shared_ptr<Music::MDNSResolver> resolver = Music::MDNSResolver::createPtr();
};

TEST_F(MDNSInNamespace, FindsTheNameByUnicastAndByMulticastReply) {
    for (const char* mode : {"unicast", "multicast"}) {
        startResponder({"--mode", mode});
        // A new resolver for each mode: the old one would still hold the address for this name and
        // pass without any reply.
        resolver = Music::MDNSResolver::createPtr();
        resolver->resolveServiceName("watch-1.local");
        EXPECT_EQ(waitForAddress(), "10.20.30.40") << mode;
        resolver->resolveServiceName("WATCH-1.LOCAL");  // same name, other case: the address stays
        // Read without waiting, so an address dropped and looked up again would probably show as
        // missing.
        EXPECT_EQ(resolver->ipAddress(), "10.20.30.40");
        // Ends this mode's responder, so that the next round is answered only by its own.
        responder->stop();
    }
}

TEST_F(MDNSInNamespace, IgnoresForeignAndMalformedAnswers) {
    startResponder({"--mode", "both", "--foreign"});
    resolver->resolveServiceName("watch-1.local");
    EXPECT_EQ(waitForAddress(), "10.20.30.40");
}

TEST_F(MDNSInNamespace, EndsAtItsDeadlineOnABusyNetwork) {
    startResponder({"--mode", "multicast", "--noise-ms", "20"});
    // Two names nobody answers then take about 1.6 seconds in turn, well within the 20 seconds
    // allowed for the third.
    resolver->setTimeout(std::chrono::milliseconds(800));
    resolver->resolveServiceName("nobody.local");
    resolver->resolveServiceName("other-name.local");  // a different name drops nothing found: none was
    // Jobs of one loop run one after another: the next resolution only starts once these ended.
    resolver->resolveServiceName("watch-1.local");
    EXPECT_EQ(waitForAddress(std::chrono::seconds(20)), "10.20.30.40");
    resolver->resolveServiceName("nobody.local");
    EXPECT_FALSE(resolver->ipAddress());  // another name drops the cached address
    // Longer than the 800 ms timeout, so the last resolution should have ended before the address
    // is checked again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(resolver->ipAddress());
}

}  // namespace
