/*
 * Checks adding a GET parameter to a URL, looking one up by name, and picking out the host.
 * Unusable input must give nullopt, false or an empty string.
 */
#include "desktop/KorvexMacToolkit/URLHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(URLHelper, AppendsFindsAndFetchesParameters) {
    // The slash before the query is dropped: "/p/" becomes "/p?a=1".
    EXPECT_EQ(URLHelper::URLByAppendingGETParameter("https://h.example/p/", "a", "1"), "https://h.example/p?a=1");
    EXPECT_EQ(URLHelper::URLByAppendingGETParameter("https://h.example/p?x=1", "a", "1"),
              "https://h.example/p?x=1&a=1");
    EXPECT_EQ(URLHelper::URLByAppendingGETParameter("", "a", "1"), std::nullopt);
    // The value is not escaped for the caller, so a space or a lone percent sign makes the call
    // fail.
    EXPECT_EQ(URLHelper::URLByAppendingGETParameter("https://h/p", "a", "two words"), std::nullopt);
    EXPECT_EQ(URLHelper::URLByAppendingGETParameter("https://h/p", "a", "100%"), std::nullopt);

    // "xid" ends in "id", "id" occurs twice and "frag" sits after the #, so a loose search would
    // show.
    const std::string url = "https://h/p?xid=1&id=2&id=3#frag";
    EXPECT_EQ(URLHelper::fetchGETParameterFromUrl(url, "id"), "2");
    EXPECT_EQ(URLHelper::fetchGETParameterFromUrl("https://h/p?v=a%20b", "v"), "a%20b");  // not decoded
    EXPECT_EQ(URLHelper::fetchGETParameterFromUrl(url, "frag"), std::nullopt);
    EXPECT_EQ(URLHelper::fetchGETParameterFromUrl(url, ""), std::nullopt);
    EXPECT_TRUE(URLHelper::UrlContainsGETParameter(url, "id"));
    // Only a parameter of exactly that name counts, not "xid=" nor the path.
    EXPECT_FALSE(URLHelper::UrlContainsGETParameter("https://h/p?xid=1", "id"));
    EXPECT_FALSE(URLHelper::UrlContainsGETParameter("https://h/id=1", "id"));
}

TEST(URLHelper, FindsAURLsHost) {
    // User info ends at the last @, a port is cut off, and an IPv6 host keeps its brackets.
    const std::pair<const char*, const char*> cases[] = {
        {"https://www.example.org/p?q#f", "www.example.org"},
        {"http://user:pw@h.example:8080/x", "h.example"},
        {"http://a@b@h.example", "h.example"},
        {"http://[2001:db8::1]:443/", "[2001:db8::1]"},
        {"https://h.example?x=http://other.example/", "h.example"},
        {"mailto:ann@example.org", ""},
        {"no url", ""},
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(URLHelper::hostOfURL(url), host) << url;
}
