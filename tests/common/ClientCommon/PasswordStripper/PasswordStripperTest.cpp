#include "common/ClientCommon/PasswordStripper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VelmoraClientCommon;

namespace {

const std::string kPassword = "<!-- password omitted from log -->";
const std::string kPsk = "<!-- psk omitted from log -->";
const std::string kKey = "<!-- key omitted from log -->";
const std::string kToken = "<!-- token omitted from log -->";
const std::string kSecret = "<!-- secret omitted from log -->";
const std::string kPersonal = "<!-- personal data omitted from log -->";

struct Case {
    std::string in;
    std::string out;
};

}  // namespace

TEST(PasswordStripper, PasswordLinesEveryLineAnyCase) {
    const Case cases[] = {
        {"\n\t\tpassword: hunter2\n", "\n\t\t" + kPassword + "\n"},
        {"Password=hunter2", kPassword},                                           // only line
        {"PASSWORD=a\nok\nPassCode=1234", kPassword + "\nok\n" + kPassword},      // first and last
        {"a\npass=1\npass=2\npass=3\nb", "a\n" + kPassword + "\n" + kPassword + "\n" + kPassword + "\nb"},
        {"  <input type=\"password\" value=\"x\">\r\nnext", "  " + kPassword + "\r\nnext"},
        {"nothing to see\n\nhere\n", "nothing to see\n\nhere\n"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(stripPasswordLines(c.in), c.out) << c.in;
}

TEST(PasswordStripper, SecretParametersInUrlsBodiesAndJson) {
    const Case cases[] = {
        {"a=1&password=secret&b=2", "a=1&" + kPassword + "&b=2"},
        {"password=secret", kPassword},
        {"https://www.example.com/login?pass=x1&user=bob", "https://www.example.com/login?" + kPassword + "&user=bob"},
        {"https://h/p?Password=a/b=c&next=1", "https://h/p?" + kPassword + "&next=1"},
        {"password=one&passcode=two", kPassword + "&" + kPassword},
        // An "&" not followed by another parameter is part of the secret.
        {"https://h/p?password=a&b&user=bob", "https://h/p?" + kPassword + "&user=bob"},
        {"password=a&&b=1&", kPassword + "&&b=1&"},
        {"grant_type=refresh_token&refresh_token=8xLOxBtZp8&client_id=ab", "grant_type=refresh_token&" + kToken +
                                                                                "&client_id=ab"},
        {"https://h/cb#access_token=eyJhbGci.eyJzdWIi.SflKx&token_type=bearer",
         "https://h/cb#" + kToken + "&token_type=bearer"},
        {"client_secret=s3cr3t&x=1", kSecret + "&x=1"},
        {"{\n   \"password\" : \"p@ss w/rd=\\\"x\",\n   \"user\" : \"bob\"\n}",
         "{\n   \"password\" : \"" + kPassword + "\",\n   \"user\" : \"bob\"\n}"},
        {"{\"Access_Token\":\"abc\",\"expires_in\":3600}", "{\"Access_Token\":\"" + kToken + "\",\"expires_in\":3600}"},
        {"{ \"psk\" : \"00112233445566778899aabbccddeeff\" }", "{ \"psk\" : \"" + kPsk + "\" }"},
        {"\"key\" = \"a1b2\";", "\"key\" = \"" + kKey + "\";"},
        // The value on the line after its name; single quotes stay single.
        {"{\n  \"access_token\" :\n    \"eyJ0.x/y=\"\n}", "{\n  \"access_token\" :\n    \"" + kToken + "\"\n}"},
        {"{'refresh_token': 'r/t='}", "{'refresh_token': '" + kToken + "'}"},
        {"Navigating to https://bob:hunter2@host/path?x=1", "Navigating to https://bob:" + kPassword + "@host/path?x=1"},
        // Nothing secret: unchanged, byte for byte.
        {"https://h/p?user=bob&id=3#top", "https://h/p?user=bob&id=3#top"},
        {"time 12:30:45 status=ok keyId=3 \"type\" : \"psk\"", "time 12:30:45 status=ok keyId=3 \"type\" : \"psk\""},
        {"password=&x=1", "password=&x=1"},
    };
    for (const Case& c : cases) EXPECT_EQ(stripPasswordURLParameters(c.in), c.out) << c.in;
}

TEST(PasswordStripper, MusicDataLinesHideKeysAndTokens) {
    const Case cases[] = {
        {"\t\"psk\"=\"0a1B2c\"\n", "\t" + kPsk + "\n"},
        {"\t\"psk\" = \"0a1B2c\"", "\t" + kPsk},
        {"[HTTP-Site] Response: 200:\n{\n   \"deviceId\" : \"8A1F\",\n   \"PSK\" : \"00112233aabbccdd\",\n"
         "   \"key\" : \"ffee\"\n}",
         "[HTTP-Site] Response: 200:\n{\n   \"deviceId\" : \"8A1F\",\n   " + kPsk + "\n   " + kKey + "\n}"},
        {"{\n  \"access_token\" : \"eyJ0eXAi.x/y=\",\n  \"refresh_token\" : \"r+t/=\",\n  \"expires_in\" : 3600\n}",
         "{\n  " + kToken + "\n  " + kToken + "\n  \"expires_in\" : 3600\n}"},
        {"{\"psk\":\"abc\",\"id\":1}", kPsk},  // compact JSON on one line
        {"{\n  \"refresh_token\" :\n    \"r+t/=\",\n  \"id\" : 1\n}", "{\n  " + kToken + "\n  \"id\" : 1\n}"},
        {"psk=abcd&id=1\nnext", kPsk + "\nnext"},
        {"\"type\" : \"psk\",\n\"name\" : \"Watch\"", "\"type\" : \"psk\",\n\"name\" : \"Watch\""},
    };
    for (const Case& c : cases) EXPECT_EQ(stripMusicDataLines(c.in), c.out) << c.in;
}

TEST(PasswordStripper, PersonalDataLines) {
    const Case cases[] = {
        {"{\n\t\"userName\" : \"bob\",\n\t\"fullName\" : \"Bob B\",\n\t\"GENDER\" : \"M\",\n\t\"id\" : 1\n}",
         "{\n\t" + kPersonal + "\n\t" + kPersonal + "\n\t" + kPersonal + "\n\t\"id\" : 1\n}"},
        {"birthYear=1980", kPersonal},
        {"weightStoneLbs: 3\nheightCm: 180", kPersonal + "\n" + kPersonal},
        {"a\n  &lt;script type=\"x\"&gt;\nvar t = 1;\n&lt; /script &gt; tail\nb", "a\n  " + kPersonal + "\nb"},
        {"x &lt;SELECT name=\"tz\"&gt;&lt;option&gt;&lt;/select&gt;\ny", kPersonal + "\ny"},
        {"[Music] Tracker ABC was found and\n syncing is in progress.\nnext", kPersonal + "\nnext"},
        {"Greeting: Hello Bob", kPersonal},
        {"&lt;script&gt; never closed\nok", "&lt;script&gt; never closed\nok"},
        {"nothing personal\n", "nothing personal\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(stripPersonalDataLines(c.in), c.out) << c.in;
}

// Log lines as the callers write them: the navigation line, the web API's
// request and response lines, the watch's key reply. No secret survives, in
// any letter case or form, on the first, last or adjacent lines; the rest of
// each line stays as it was.
TEST(PasswordStripper, RealLogLines) {
    using Scrubber = std::string (*)(const std::string&);
    struct Line {
        Scrubber scrub;
        std::string in;
        std::string out;
        std::vector<std::string> secrets;
    };
    const Line lines[] = {
        {stripPasswordURLParameters,
         "virtual void KXURLCommands::navigate(): navigate to https://www.example.com/login?Password=hunter2/x=&user=bob",
         "virtual void KXURLCommands::navigate(): navigate to https://www.example.com/login?" + kPassword + "&user=bob",
         {"hunter2"}},
        {stripPasswordURLParameters,
         "[HTTP-Site] POST https://api.example.com/oauth2/token: \n"
         "grant_type=refresh_token&refresh_token=8xLOxBtZp8a/b=&client_id=228",
         "[HTTP-Site] POST https://api.example.com/oauth2/token: \ngrant_type=refresh_token&" + kToken +
             "&client_id=228",
         {"8xLOxBtZp8a"}},
        {stripPasswordURLParameters,
         "[HTTP-Site] POST https://api.example.com/oauth2/token: \n"
         "grant_type=refresh_token&refresh_token=9fQa&6HtE1wUo&client_id=228",
         "[HTTP-Site] POST https://api.example.com/oauth2/token: \ngrant_type=refresh_token&" + kToken +
             "&client_id=228",
         {"9fQa", "6HtE1wUo"}},
        {stripPasswordURLParameters, "[HTTP-Site] POST https://h.example/form: \nuser%5Bpassword%5D=s3cret&x=1",
         "[HTTP-Site] POST https://h.example/form: \n" + kPassword + "&x=1", {"s3cret"}},
        {stripPasswordURLParameters, "[Web] body = \"{\\\"password\\\":\\\"hunter2\\\",\\\"user\\\":\\\"bob\\\"}\"",
         "[Web] body = \"{\\\"password\\\":" + kPassword + ",\\\"user\\\":\\\"bob\\\"}\"", {"hunter2"}},
        {stripPasswordURLParameters, "[HTTP-Site] GET https://h.example/a?pass=1&PASS=2&passWord=3",
         "[HTTP-Site] GET https://h.example/a?" + kPassword + "&" + kPassword + "&" + kPassword, {"=1", "=2", "=3"}},
        {stripMusicDataLines,
         "[HTTP-Site] Response: 200:\n{\n   \"access_token\" : \"eyJhbGciOi.JIUzI1NiJ9/x=\",\n"
         "   \"expires_in\" : 28800,\n   \"refresh_token\" : \"4f1a/b+c=\",\n   \"scope\" : \"profile\"\n}",
         "[HTTP-Site] Response: 200:\n{\n   " + kToken + "\n   \"expires_in\" : 28800,\n   " + kToken +
             "\n   \"scope\" : \"profile\"\n}",
         {"eyJhbGciOi", "4f1a"}},
        {stripMusicDataLines,
         "[HTTP-Site] Response: 200:\n{\n   \"data\" : {\n      \"attributes\" : {\n         \"primaryKey\" : {\n"
         "            \"key\" : \"00112233445566778899aabbccddeeff\"\n         }\n      }\n   }\n}",
         "[HTTP-Site] Response: 200:\n{\n   \"data\" : {\n      \"attributes\" : {\n         \"primaryKey\" : {\n"
         "            " + kKey + "\n         }\n      }\n   }\n}",
         {"00112233"}},
        {stripMusicDataLines, "{\"deviceId\":\"8A1F\",\"PSK\":\"a1b2c3d4e5f6\",\"ssid\":\"Watch\"}", kPsk, {"a1b2c3"}},
        {stripMusicDataLines, "\t\"psk\" = \"a1b2c3d4e5f6\";\n\t\"Key\" = \"ffee/dd=\";",
         "\t" + kPsk + "\n\t" + kKey, {"a1b2c3", "ffee"}},
        {stripPasswordLines, "Password: Hunter2\n\tuser=bob\n\tpassCode=1\n\tPASS=2",
         kPassword + "\n\tuser=bob\n\t" + kPassword + "\n\t" + kPassword, {"Hunter2", "=1", "=2"}},
    };
    for (const Line& line : lines) {
        const std::string out = line.scrub(line.in);
        EXPECT_EQ(out, line.out) << line.in;
        for (const std::string& secret : line.secrets) EXPECT_EQ(out.find(secret), std::string::npos) << line.in;
    }
}

// A value left open or cut short may hold the name of another secret whose
// value lies beyond it (on the next line, quoted with blanks, a parameter's
// value holding "&"): that secret is hidden too.
TEST(PasswordStripper, SecretBehindAnUnfinishedValue) {
    struct Row {
        std::string in;
        std::string parameters;  // stripPasswordURLParameters
        std::string lines;       // stripMusicDataLines
    };
    const Row rows[] = {
        {"key:\\\"x \"psk\" :\n    \"a1b2c3d4\"\n}", "key:" + kKey + "\n    \"" + kPsk + "\"\n}", kKey + "\n}"},
        {"{'token': 'ab \"password\":\n  \"hunter2\"}", "{'token': '" + kToken + "'\n  \"" + kPassword + "\"}", kToken},
        {"form key=abc'psk': 'a1b2 c3d4' end", "form " + kKey + " '" + kPsk + "' end", kKey},
        // A parameter's value runs on over the "&" that ends the value around it.
        {"apiKey:https://h/p?password=9fQa&6HtE1wUo next", "apiKey:" + kKey + " next", kKey},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(stripPasswordURLParameters(row.in), row.parameters) << row.in;
        EXPECT_EQ(stripMusicDataLines(row.in), row.lines) << row.in;
    }
}

// A long compact JSON text on one line with a secret in every entry becomes
// one marker; the lines around it stay.
TEST(PasswordStripper, LongLineWithManySecrets) {
    std::string line = "[";
    for (int i = 0; i < 20000; ++i) line += "{\"id\":" + std::to_string(i) + ",\"psk\":\"a1b2c3\",\"key\":\"ffee\"},";
    line += "{}]";
    EXPECT_EQ(stripMusicDataLines("before\n" + line + "\nafter"), "before\n" + kPsk + "\nafter");
    const std::string params = stripPasswordURLParameters(line);
    EXPECT_EQ(params.find("a1b2c3"), std::string::npos);
    EXPECT_EQ(params.find("ffee"), std::string::npos);
}
