/*
 * Feeds literal PROPFIND bodies to the parser and checks the entries, paths, dates and numbers it
 * returns, or its refusal. Small helpers wrap an href and properties in the surrounding XML, so a
 * test spells out only the part it is about. Hostile input is covered by limits on depth and size
 * and by entities that must not expand. One test compares the parser's two ways of reading a body
 * with each other, which relies on the other tests to pin the actual values.
 */
#include "desktop/Music/Sources/WebDAV/KXPropFindParser.h"

#include <gtest/gtest.h>

#include "desktop/Music/Sources/WebDAV/KXWebDavError.h"

using WebDav::Error;
using WebDav::Path;

namespace {

// The parser gets a pointer and a length, not a string, so the body has to live until parse()
// returns; here the caller's argument does.
KXPropFindParser::ParseResult parse(const std::string& body, const std::string& root = "") {
    KXPropFindParser parser(root, reinterpret_cast<const uint8_t*>(body.data()), body.size());
    return parser.parse();
}

// Both arguments are pasted in unescaped. This lets tests inject markup and entities, but a
// literal ampersand in an href must be written as &amp; by the caller.
std::string response(const std::string& href, const std::string& props) {
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props +
           "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

// Kept apart from the XML declaration so that a test can put its own prolog or DOCTYPE in front.
std::string multistatusElement(const std::string& responses) {
    return "<D:multistatus xmlns:D=\"DAV:\">" + responses + "</D:multistatus>";
}

std::string multistatus(const std::string& responses) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + multistatusElement(responses);
}

}  // namespace

TEST(KXPropFindParser, ReadsEntriesAndTheirProperties) {
    const std::string body = multistatus(response("/dav/music/",
                                                  "<D:resourcetype><D:collection/></D:resourcetype>"
                                                  "<D:getlastmodified>Tue, 05 Mar 2024 10:00:00 GMT</D:getlastmodified>"
                                                  "<D:quota-available-bytes>1000</D:quota-available-bytes>"
                                                  "<D:quota-used-bytes> 24</D:quota-used-bytes>") +
                                         response("/dav/music/my%20song.sbc",
                                                  "<D:resourcetype/><D:getcontenttype>audio/sbc</D:getcontenttype>"
                                                  "<D:getcontentlength>12345</D:getcontentlength>"
                                                  "<D:creationdate>2024-03-05T10:00:00Z</D:creationdate>") +
                                         response("/dav/music/plain", "<D:getcontentlength>12x</D:getcontentlength>"));
    // With the root "/dav", the href "/dav/music/" becomes "/music": the root is cut off and the
    // trailing slash does not matter.
    const auto result = parse(body, "/dav");
    ASSERT_FALSE(result.isError());
    const auto& items = *result.value();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].path, Path("/music"));
    EXPECT_EQ(items[0].common.resourceType->value, WebDav::ResourceType::COLLECTION);
    // 19787 days of 86400 seconds plus 10 hours: 1709596800 + 36000.
    EXPECT_EQ(items[0].common.lastModified->value, 1709632800);
    EXPECT_EQ(items[0].quotas.availableBytes->value, 1000);
    EXPECT_EQ(items[0].quotas.usedBytes->value, 24);
    EXPECT_EQ(items[1].path, Path("/music/my song.sbc"));
    // An empty resourcetype element still sets the property, to OTHER. The third entry has no such
    // element, and there the property stays unset.
    EXPECT_EQ(items[1].common.resourceType->value, WebDav::ResourceType::OTHER);
    EXPECT_EQ(items[1].common.contentType->value, "audio/sbc");
    EXPECT_EQ(items[1].common.contentLength->value, 12345);
    // An unreadable date leaves the property present with the value 0, so presence alone does not
    // prove a usable date.
    EXPECT_EQ(items[1].common.creationDate->value, 0);  // not the RFC 1123 form
    EXPECT_FALSE(items[2].common.resourceType);
    // "12x" is read up to the first character that is not a digit.
    EXPECT_EQ(items[2].common.contentLength->value, 12);
}

TEST(KXPropFindParser, AnyNamespacePrefixAndAnEmptyAnswer) {
    // The two entries use a prefix and a default namespace, so element names have to be recognised
    // by the part after the colon.
    const auto other = parse(
        "<a:multistatus xmlns:a=\"DAV:\"><a:response><a:href>/x</a:href></a:response>"
        "<response xmlns=\"DAV:\"><href>/y</href></response></a:multistatus>");
    ASSERT_FALSE(other.isError());
    ASSERT_EQ(other.value()->size(), 2u);
    EXPECT_EQ(other.value()->at(1).path, Path("/y"));
    // A multistatus without responses is a successful, empty listing; callers must be able to tell
    // it from an error.
    const auto empty = parse("<D:multistatus xmlns:D=\"DAV:\"/>");
    ASSERT_FALSE(empty.isError());
    EXPECT_TRUE(empty.value()->empty());
}

TEST(KXPropFindParser, HrefsBecomePathsInsideTheRoot) {
    // The root matches whole path segments only, so "/davx/a" is not below "/dav". Escapes are
    // decoded before dot segments are resolved: "/m/%2E%2E/%2E%2E/x" becomes "/m/../../x", and
    // climbing past the top stops there, giving "/x".
    struct Case {
        const char* root;
        const char* href;
        const char* path;
    } cases[] = {
        {"/dav", "/dav/a/", "/a"},
        {"/dav", "/dav", "/"},
        {"/dav", "/davx/a", "/davx/a"},  // not below the root: kept whole
        {"", "/a%20b/c", "/a b/c"},
        {"", "http://127.0.0.1:8080/a/b", "/a/b"},
        {"", "/a/../../etc/passwd", "/etc/passwd"},
        {"", "/m/%2E%2E/%2E%2E/x", "/x"},
        {"", "/bad%zzescape", ""},  // undecodable: the path stays as it was
        {"", "/nul%00byte", ""},
        {"", "/latin%E9", ""},
        {"", "/caf%C3%A9", "/caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        const auto result = parse(multistatus(response(c.href, "")), c.root);
        ASSERT_FALSE(result.isError());
        // An href that cannot be decoded does not fail the listing: the entry is still there, with
        // an empty path.
        EXPECT_EQ(result.value()->at(0).path.toString(), c.path);
    }
    // A URL with no path and one with a lone slash both give an empty root, and a trailing slash
    // is dropped, so the result can be used directly as a prefix.
    EXPECT_EQ(KXPropFindParser::rootPathOfURL("https://127.0.0.1:443"), "");
    EXPECT_EQ(KXPropFindParser::rootPathOfURL("http://h:1/dav/"), "/dav");
    EXPECT_EQ(KXPropFindParser::rootPathOfURL("http://h:1/"), "");
}

TEST(KXPropFindParser, Dates) {
    EXPECT_EQ(KXPropFindParser::dateFromRFC1123("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
    // The last second of a leap day: 1 March 2000 begins at 11017 * 86400 = 951868800. The year
    // 2000 is a leap year because it divides by 400.
    EXPECT_EQ(KXPropFindParser::dateFromRFC1123("Tue, 29 Feb 2000 23:59:59 GMT"), 951868799);
    // The strings fail for different reasons: no text, another date format, a day February lacks,
    // an unknown weekday, no zone, hour 25, and text after the zone.
    for (const char* bad :
         {"", "2024-03-05T10:00:00Z", "Tue, 30 Feb 2000 10:00:00 GMT", "Xyz, 05 Mar 2024 10:00:00 GMT",
          "Tue, 05 Mar 2024 10:00:00", "Tue, 05 Mar 2024 25:00:00 GMT", "Tue, 05 Mar 2024 10:00:00 GMTx"})
        EXPECT_FALSE(KXPropFindParser::dateFromRFC1123(bad)) << bad;
    // Leading spaces are skipped, reading stops at the first character that is not a digit, no
    // digits give 0, and a value too large is held at the limit instead of wrapping.
    EXPECT_EQ(KXPropFindParser::readNumber("  42abc"), 42);
    EXPECT_EQ(KXPropFindParser::readNumber("x"), 0);
    EXPECT_EQ(KXPropFindParser::readNumber("-7"), -7);
    EXPECT_EQ(KXPropFindParser::readNumber("99999999999999999999999"), INT64_MAX);
}

// Text in several pieces is joined; text after a child element is not the
// property's; long hrefs go through the word-at-a-time UTF-8 check.
TEST(KXPropFindParser, TextPiecesAndLongHrefs) {
    struct Case {
        const char* props;
        const char* contentType;
    } texts[] = {
        {"<D:getcontenttype>audio/sbc</D:getcontenttype>", "audio/sbc"},
        {"<D:getcontenttype>audio/<![CDATA[s]]>b<![CDATA[c]]></D:getcontenttype>", "audio/sbc"},
        {"<D:getcontenttype>a&amp;b</D:getcontenttype>", "a&b"},
        {"<D:getcontenttype>audio<D:x/>sbc</D:getcontenttype>", ""},
        {"<D:getcontenttype></D:getcontenttype>", ""},
    };
    for (const Case& c : texts) {
        SCOPED_TRACE(c.props);
        const auto result = parse(multistatus(response("/a", c.props)));
        ASSERT_FALSE(result.isError());
        // The property is dereferenced without a check, so even an empty element must set it. For
        // "audio<D:x/>sbc" neither piece survives: the expected value is empty.
        EXPECT_EQ(result.value()->at(0).common.contentType->value, c.contentType);
    }

    // Seventeen plain ASCII bytes come before the first special sequence and more follow it, so a
    // check that looks only at the start or the end of the text would miss it. Empty and "."
    // segments vanish from the path.
    struct Href {
        const char* href;
        const char* path;
    } hrefs[] = {
        {"/0123456789abcdef/caf%C3%A9/0123456789", "/0123456789abcdef/caf\xC3\xA9/0123456789"},
        {"/0123456789abcdef%00/0123456789", ""},
        {"/0123456789abcdef/x%FF/0123456789", ""},
        {"/0123456789abcdef/%ED%A0%80/0123456789", ""},  // a surrogate
        {"/0123456789abcdef//./0123456789/", "/0123456789abcdef/0123456789"},
    };
    for (const Href& h : hrefs) {
        SCOPED_TRACE(h.href);
        const auto result = parse(multistatus(response(h.href, "")));
        ASSERT_FALSE(result.isError());
        EXPECT_EQ(result.value()->at(0).path.toString(), h.path);
    }

    // A day of one digit is accepted and gives the same second as "05". The strings below show the
    // bounds: three digits, a doubled space, or a zone other than GMT are refused.
    EXPECT_EQ(KXPropFindParser::dateFromRFC1123("Tue, 5 Mar 2024 10:00:00 GMT"), 1709632800);
    for (const char* bad :
         {"Tue, 5  Mar 2024 10:00:00 GMT", "Tue, 005 Mar 2024 10:00:00 GMT", "Tue,  5 Mar 2024 10:00:00 GMT",
          "Tue, 05 Mar 2024 10:00:00 UTC", "Tue, 05 Mar 20x4 10:00:00 GMT", "Tue, 00 Mar 2024 10:00:00 GMT"})
        EXPECT_FALSE(KXPropFindParser::dateFromRFC1123(bad)) << bad;
    // The limit itself, then one above it, which is held at the limit. INT64_MIN must be read
    // exactly although its magnitude does not fit in a positive int64_t.
    EXPECT_EQ(KXPropFindParser::readNumber("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(KXPropFindParser::readNumber("9223372036854775808"), INT64_MAX);
    EXPECT_EQ(KXPropFindParser::readNumber("-9223372036854775808"), INT64_MIN);
    // Only the part after the last colon counts, and it has to match a known name completely: an
    // extra leading "x" or an empty name gives kOther.
    EXPECT_EQ(KXPropFindParser::kindOf("a:b:href"), WebDav::PropertyID::HREF);
    EXPECT_EQ(KXPropFindParser::kindOf("quota-available-bytes"), WebDav::PropertyID::QUOTA_AVAILABLE_BYTES);
    EXPECT_EQ(KXPropFindParser::kindOf("D:xquota-available-bytes"), KXPropFindParser::kOther);
    EXPECT_EQ(KXPropFindParser::kindOf("D:"), KXPropFindParser::kOther);
}

// Hostile or broken answers end with HTTP_STATUS_ERROR or parse without any
// expansion; none crashes or grows.
TEST(KXPropFindParser, HostileAndMalformedBodies) {
    // Each entity refers ten times to the one before, so lol9 stands for 10^9 copies of "lol",
    // about 3 GB if expanded.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i < 10; ++i) {
        const std::string previous = i == 1 ? "lol" : "lol" + std::to_string(i - 1);
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&" + previous + ";";
        laughs += "\">";
    }
    laughs += "]>" + multistatusElement(response("/a", "<D:getcontenttype>&lol9;</D:getcontenttype>"));
    const auto expanded = parse(laughs);
    // Refusing the body and reading it without expansion are both acceptable. The limit of 16
    // bytes catches even one level, since lol1 alone would give 30.
    if (!expanded.isError()) {
        ASSERT_EQ(expanded.value()->size(), 1u);
        EXPECT_LT(expanded.value()->at(0).common.contentType->value.size(), 16u);
    }

    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/a</D:href><D:propstat><D:prop>"
        "<D:getcontenttype>&x;</D:getcontenttype></D:prop></D:propstat></D:response></D:multistatus>";
    const auto ext = parse(external);
    if (!ext.isError()) {
        // "root:" would appear in the value if the local file had been read in.
        EXPECT_EQ(ext.value()->at(0).common.contentType->value.find("root:"), std::string::npos);
    }

    std::string deep = "<D:multistatus xmlns:D=\"DAV:\">";
    for (int i = 0; i < 100000; ++i) deep += "<D:x>";
    EXPECT_TRUE(parse(deep).isError(Error::HTTP_STATUS_ERROR));
    // The body above is also unclosed, so it would be refused anyway. This one is well formed,
    // which leaves the nesting depth as the reason for the refusal.
    std::string closedDeep = "<D:multistatus xmlns:D=\"DAV:\">";
    for (int i = 0; i < 100000; ++i) closedDeep += "<D:x>";
    for (int i = 0; i < 100000; ++i) closedDeep += "</D:x>";
    closedDeep += "</D:multistatus>";
    EXPECT_TRUE(parse(closedDeep).isError(Error::HTTP_STATUS_ERROR));

    for (const char* bad : {"", "not xml", "<D:multistatus>", "<a><b></a></b>", "<?xml version=\"1.0\"?>",
                            "\xff\xfe<\0a\0>\0", "<D:multistatus><D:response><D:href>/a</D:href>"})
        EXPECT_TRUE(parse(bad).isError(Error::HTTP_STATUS_ERROR)) << bad;

    // The padding alone has the maximum size, so the surrounding elements push the body over it.
    // White space there is valid XML, so only the size can cause the error.
    std::string huge = multistatus(std::string(KXPropFindParser::kMaxBodySize, ' '));
    EXPECT_TRUE(parse(huge).isError(Error::HTTP_STATUS_ERROR));
}

// Every entry as text, or "error".
std::string described(const KXPropFindParser::ParseResult& result) {
    if (result.isError()) return "error";
    std::string text;
    for (const auto& item : *result.value()) {
        const auto& c = item.common;
        text += item.path.toString() + "|" + (c.resourceType ? std::to_string(int(c.resourceType->value)) : "-") + "|" +
                (c.contentType ? c.contentType->value : "-") + "|" +
                (c.contentLength ? std::to_string(c.contentLength->value) : "-") + "|" +
                (c.creationDate ? std::to_string(c.creationDate->value) : "-") + "|" +
                (c.lastModified ? std::to_string(c.lastModified->value) : "-") + "|" +
                (item.quotas.availableBytes ? std::to_string(item.quotas.availableBytes->value) : "-") + "|" +
                (item.quotas.usedBytes ? std::to_string(item.quotas.usedBytes->value) : "-") + "\n";
    }
    return text;
}

// A plain answer is read in one pass where it stands; anything else goes to
// the XML library. A comment after the root sends a body the library's way:
// both ways give the same entries, and the same refusals.
TEST(KXPropFindParser, ThePlainReadingAndTheLibraryAgree) {
    const std::string props =
        "<D:resourcetype/><D:getcontentlength> 42 </D:getcontentlength>"
        "<D:getlastmodified>Tue, 05 Mar 2024 10:00:00 GMT</D:getlastmodified>"
        "<D:getcontenttype>audio/sbc</D:getcontenttype>";
    // The list mixes valid bodies with broken ones on purpose: two refusals both print "error", so
    // agreement on rejection is compared as well. Agreement does not show that the shared result
    // is right.
    const std::string bodies[] = {
        multistatus(response("/a%20b", props) + response("/f/", "<D:resourcetype><D:collection/></D:resourcetype>")),
        "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n  " + multistatusElement(response("/x", props)) +
            "\n\n",
        "<multistatus xmlns=\"DAV:\"><response a='1' b = \"2\"><href>/y</href><propstat><prop>"
        "<getcontenttype>caf\xC3\xA9<x/>tail</getcontenttype><quota-used-bytes>7</quota-used-bytes>"
        "<unknown-prop>text</unknown-prop></prop></propstat></response></multistatus>",
        multistatus(response("/t", "<D:getcontenttype>  spaced text  </D:getcontenttype><D:getcontentlength/>")),
        multistatus(response("/n", "<D:a><D:b><D:href>/inner</D:href></D:b></D:a>")),
        multistatus(response("/q", "<D:getcontenttype>a > b ]]> c</D:getcontenttype>")),
        multistatus(response("/a%26b&amp;c", "<D:getcontenttype>&lt;&gt;&amp;&quot;&apos; x</D:getcontenttype>")),
        multistatus(response("/e", "<D:getcontenttype>a&amp;b<D:x/>c&lt;</D:getcontenttype>")),
        multistatus(response("/f", "<D:getcontenttype a='x&amp;y&bogus;'>t</D:getcontenttype>")),
        multistatus(response("/g", "<D:getcontenttype>&#65;&#x42;</D:getcontenttype>")),
        multistatus(response("/h", "<D:getcontenttype>&bogus; &amp &</D:getcontenttype>")),
        "<a/><b/>",
        "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/a</D:href></D:response>",
        "<a><b></a></b>",
        "<a></b>",
        "<a x=1></a>",
        "<a x='1'y='2'></a>",
        "<a x='1></a>",
        "<1a/>",
        "<a>text</a >",
        "<a>text</a",
        "<?xml version=\"1.0\" encoding=\"latin1\"?><a><href>/caf\xE9</href></a>",
        "text<a/>",
        "<a/>text",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        // A comment after the root is legal XML and adds no entries, so it changes only which way
        // the body is read.
        EXPECT_EQ(described(parse(body)), described(parse(body + "<!---->")));
    }
    // The plain form is still bounded in depth.
    std::string deep;
    // The loop includes kMaxDepth itself, so it opens one level more than allowed; the tags are
    // closed again so that depth is the only fault.
    for (unsigned i = 0; i <= KXPropFindParser::kMaxDepth; ++i) deep += "<x>";
    for (unsigned i = 0; i <= KXPropFindParser::kMaxDepth; ++i) deep += "</x>";
    EXPECT_TRUE(parse(deep).isError(Error::HTTP_STATUS_ERROR));
}

TEST(KXWebDavError, RoundTripsThroughPlatformErrors) {
    const platform::Error e = KXWebDavError::errorWithWebDavError(Error(Error::OUT_OF_SPACE));
    EXPECT_EQ(e.domain, "kKXWebDavErrorDomain");
    // The numeric code is pinned along with the domain, so renumbering the error codes fails here.
    EXPECT_EQ(e.code, 6);
    EXPECT_TRUE(KXWebDavError::isWebDavError(e));
    EXPECT_EQ(KXWebDavError::webDavError(e), Error(Error::OUT_OF_SPACE));
    // The same code 6 under another domain gives no WebDAV error: the domain decides, not the
    // number.
    EXPECT_FALSE(KXWebDavError::webDavError(platform::Error{"other", 6, ""}));
    const platform::Error wrapped = KXWebDavError::errorWithWebDavError(
        Error(Error::CONNECTION_ERROR), platform::Error{"com.korvex.KXHTTPRequestErrorDomain", 2, ""});
    // The wrapped error's domain has to appear in the message, so the underlying cause stays
    // readable after the conversion.
    EXPECT_NE(wrapped.message.find("KXHTTPRequestErrorDomain"), std::string::npos);
}
