// The stream reader of property lists against the tree reader: the same
// values from the same documents, the same refusals, and a list walked
// while keeping only part of it.

#include "common/ClientCommon/Formats/PropertyListStream.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pl = KX::PropertyList;

namespace {

platform::Expected<pl::Value> streamed(const std::string& bytes) {
    auto stream = pl::Stream::openBytes(bytes);
    if (auto top = stream->top(); !top) return top.error();
    auto value = stream->value();
    if (!value) return value.error();
    if (auto finished = stream->finish(); !finished) return finished.error();
    return value;
}

TEST(PropertyListStreamTest, ReadsAndRefusesWhatTheTreeReaderDoes) {
    std::string deep = "<plist>";
    for (int i = 0; i < 100; ++i) deep += "<array>";
    for (int i = 0; i < 100; ++i) deep += "</array>";
    const std::string documents[] = {
        // Good.
        "<?xml version=\"1.0\"?><!DOCTYPE plist><plist version=\"1.0\"><dict><key>a</key><string>x &amp; y</string>"
        "<key>n</key><integer>-12</integer><key>r</key><real>2.5</real><key>t</key><true/><key>f</key><false/>"
        "<key>d</key><date>2026-12-13T10:00:00Z</date><key>b</key><data>aGVsbG8=</data><key>e</key><dict/>"
        "<key>l</key><array><string/><string> </string><string><![CDATA[<c>]]></string></array></dict></plist>",
        "<plist><dict><key>k</key><string>first</string><!-- note --><key>k</key><string>last</string></dict></plist>",
        "<plist><array>text between<integer>+7</integer></array></plist>",
        // Bad.
        "",
        "<plist/>",
        "<html/>",
        "<plist><dict/><dict/></plist>",
        "<plist><dict><key>k</key></dict></plist>",
        "<plist><dict><string>v</string></dict></plist>",
        "<plist><integer>1.5</integer></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><data>!!</data></plist>",
        "<plist><blob/></plist>",
        "<plist><string><b/></string></plist>",
        "<plist><array><integer>1</integer>",
        deep,
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document.substr(0, 120));
        const auto tree = pl::parse(document);
        const auto stream = streamed(document);
        ASSERT_EQ(bool(stream), bool(tree)) << (stream ? tree.error().message : stream.error().message);
        if (tree) {
            EXPECT_TRUE(*stream == *tree);
        } else {
            EXPECT_EQ(stream.error().domain, pl::kErrorDomain);
        }
    }
    EXPECT_EQ(*streamed("<plist><string>Caf\xE9</string></plist>")->string(), "Caf\xEF\xBF\xBD") << "UTF-8 repaired";
}

// Bytes that end inside the document are said as a document that ends
// early, with the line; other faults near the end keep their own words.
TEST(PropertyListStreamTest, ADocumentCutShortIsSaidToEndEarly) {
    const std::string head = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>a</key>";
    const struct {
        std::string bytes;
        std::string says;
    } cases[] = {
        {head, "the document ends early (line 4)"},
        {head + "<str", "the document ends early (line 4)"},
        {head + "<string>x &am", "the document ends early (line 4)"},
        {head + "<string>x</string>\n<!-- a note", "the document ends early (line 5)"},
        {head + "<string>x</string>\n</dict>\n</plist", "the document ends early (line 6)"},
        {head + "<string>x</string>\n</dict>\n</plist>\n<extra/>",
         "not XML: Extra content at the end of the document (line 7)"},
        {head + "<string>x</string>\n</plist>",
         "not XML: Opening and ending tag mismatch: dict line 3 and plist (line 5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto stream = streamed(c.bytes);
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error().code, pl::kNotXml);
        EXPECT_EQ(stream.error().message, c.says);
    }
}

// Bytes cut anywhere, the XML declaration and the DOCTYPE included, are said
// in the reader's own words: no bytes (or white space alone) as an empty
// document, any other cut as a document that ends early, at the line where
// the bytes end.
TEST(PropertyListStreamTest, EveryCutIsSaidAsEmptyOrEndingEarlyWithItsLine) {
    const std::string whole =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<!-- a library -->\n<plist version=\"1.0\">\n<dict>\n\t<key>a</key><string>x &amp; y</string>\n</dict>\n</plist>\n";
    ASSERT_TRUE(streamed(whole));
    for (const std::string empty : {"", " ", "\n\t\r\n"}) {
        const auto stream = streamed(empty);
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error().code, pl::kNotXml);
        EXPECT_EQ(stream.error().message, "the document is empty");
    }
    // Text that is no XML, or a fault before the end, keeps libxml2's words.
    for (const std::string bad :
         {"hello", "<?xml version=\"1.0\"?>\n<!-- a -- b -->\n<plist/>", "<!DOCTYPE>\n<plist/>"}) {
        const auto stream = streamed(bad);
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error().message.rfind("not XML: ", 0), 0u) << stream.error().message;
    }
    const std::size_t end = whole.rfind("</plist>") + std::string("</plist>").size();
    for (std::size_t length = 1; length < end; ++length) {
        const std::string cut = whole.substr(0, length);
        if (cut.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        SCOPED_TRACE(cut);
        const auto stream = streamed(cut);
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error().code, pl::kNotXml);
        const auto line = std::count(cut.begin(), cut.end(), '\n') + 1;
        EXPECT_EQ(stream.error().message, "the document ends early (line " + std::to_string(line) + ")");
    }
}

// A walk that keeps one key of each entry and passes over the rest, which
// is checked all the same.
TEST(PropertyListStreamTest, AWalkKeepsWhatItTakesAndChecksTheRest) {
    const std::string good =
        "<plist><array><dict><key>id</key><integer>1</integer><key>big</key><array><string>x"
        "</string></array></dict><string>no dict</string><dict><key>id</key><integer>2</integer>"
        "</dict></array></plist>";
    auto ids = [](const std::string& bytes) -> platform::Expected<std::vector<int64_t>> {
        auto stream = pl::Stream::openBytes(bytes);
        std::vector<int64_t> found;
        if (auto top = stream->top(); !top) return top.error();
        if (auto entered = stream->enter(); !entered) return entered.error();
        while (true) {
            auto more = stream->nextItem();
            if (!more) return more.error();
            if (!*more) break;
            if (stream->kind() != pl::Stream::Kind::Dictionary) continue;
            if (auto entered = stream->enter(); !entered) return entered.error();
            std::string key;
            while (true) {
                auto entry = stream->nextEntry(key);
                if (!entry) return entry.error();
                if (!*entry) break;
                if (key != "id") continue;
                auto value = stream->scalar();
                if (!value) return value.error();
                if (*value && (*value)->integer()) found.push_back(*(*value)->integer());
            }
        }
        if (auto finished = stream->finish(); !finished) return finished.error();
        return found;
    };
    const auto kept = ids(good);
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(*kept, (std::vector<int64_t>{1, 2}));
    std::string broken = good;
    broken.replace(broken.find("<string>x</string>"), 18, "<integer>x</integer>");
    const auto refused = ids(broken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, pl::kBadValue) << refused.error().message;
}

// With a bad-value handler, each value whose text does not parse is heard
// with its line, wherever it stands (kept, passed over, deep inside a value
// taken whole), and reads as none; the rest reads on. A fault of the list
// itself stays an error of the whole. Lines beyond 65,535 are counted too.
TEST(PropertyListStreamTest, ABadValueIsHeardWithItsLineAndTheRestReadsOn) {
    const std::string padding(70000, '\n');
    const std::string bytes =
        "<plist><dict>\n<key>a</key><integer>99999999999999999999</integer>\n"
        "<key>b</key><array><integer>1</integer>\n<real>x</real><integer>2</integer></array>\n"
        "<key>c</key><dict><key>d</key><date>never</date></dict>" +
        padding + "<key>e</key><data>!!</data>\n<key>f</key><integer>-7</integer></dict></plist>";
    auto stream = pl::Stream::openBytes(bytes);
    std::vector<std::string> heard;
    stream->setBadValueHandler([&](const platform::Error& error) {
        EXPECT_EQ(error.code, pl::kBadValue);
        heard.push_back(error.message);
    });
    ASSERT_TRUE(stream->top());
    pl::Dictionary kept;
    auto read = stream->forEachEntry([&](std::string& key) -> platform::Expected<void> {
        if (key == "c") return {};  // passed over, checked
        if (key == "b") {
            auto whole = stream->value();
            if (!whole) return whole.error();
            kept.emplace(key, std::move(*whole));
            return {};
        }
        auto value = stream->scalar();
        if (!value) return value.error();
        if (*value) kept.emplace(key, std::move(**value));
        return {};
    });
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_TRUE(stream->finish());
    EXPECT_EQ(heard,
              (std::vector<std::string>{"<integer>: not a 64-bit integer (line 2)", "<real>: not a number (line 4)",
                                        "<date>: not a time of the form YYYY-MM-DDTHH:MM:SSZ (line 5)",
                                        "<data>: not Base64 (line 70005)"}));
    EXPECT_EQ(kept, (pl::Dictionary{{"b", pl::Value{pl::Array{pl::Value{int64_t{1}}, pl::Value{int64_t{2}}}}},
                                    {"f", pl::Value{int64_t{-7}}}}));

    // A value alone that does not parse answers its error, which ends nothing.
    auto single = pl::Stream::openBytes("<plist><array><integer>x</integer><integer>3</integer></array></plist>");
    single->setBadValueHandler([](const platform::Error&) {});
    ASSERT_TRUE(single->top());
    ASSERT_TRUE(single->enter());
    ASSERT_TRUE(single->nextItem().valueOr(false));
    EXPECT_FALSE(single->value());
    ASSERT_TRUE(single->nextItem().valueOr(false));
    EXPECT_EQ(single->value().valueOr(pl::Value{}), pl::Value{int64_t{3}});

    // What is wrong with the list itself stays an error of the whole.
    for (const char* broken : {"<plist><dict><key>a</key><blob/></dict></plist>",
                               "<plist><dict><key>a</key><integer>1<b/></integer></dict></plist>",
                               "<plist><dict><key>a</key></dict></plist>"}) {
        auto list = pl::Stream::openBytes(broken);
        list->setBadValueHandler([](const platform::Error&) {});
        ASSERT_TRUE(list->top());
        auto whole = list->value();
        EXPECT_FALSE(whole) << broken;
    }
}

}  // namespace
