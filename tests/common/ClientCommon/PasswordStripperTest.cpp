#include "common/ClientCommon/PasswordStripper.h"

#include <gtest/gtest.h>

#include <iterator>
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
const std::string kCredentials = "<!-- credentials omitted from log -->";
const std::string kCookie = "<!-- cookie omitted from log -->";
const std::string kPrivateKey = "<!-- private key omitted from log -->";

struct Case {
    std::string in;
    std::string out;
};

}  // namespace

TEST(PasswordStripper, PasswordLinesEveryLineAnyCase) {
    const Case cases[] = {
        {"\n\t\tpassword: hunter2\n", "\n\t\t" + kPassword + "\n"},
        {"Password=hunter2", kPassword},                                      // only line
        {"PASSWORD=a\nok\nPassCode=1234", kPassword + "\nok\n" + kPassword},  // first and last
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
        {"grant_type=refresh_token&refresh_token=8xLOxBtZp8&client_id=ab",
         "grant_type=refresh_token&" + kToken + "&client_id=ab"},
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
        {"Navigating to https://bob:hunter2@host/path?x=1",
         "Navigating to https://bob:" + kPassword + "@host/path?x=1"},
        // Header maps whose values are lists of texts; lists of objects are
        // judged by the names inside them.
        {"{\"Authorization\":[\"Bearer eyJabc\"],\"Accept\":[\"*/*\"]}",
         "{\"Authorization\":[\"Bearer " + kCredentials + "\"],\"Accept\":[\"*/*\"]}"},
        {"{\n  \"set-cookie\" : [\n    \"a=1; Path=/\",\n    \"b=2\"\n  ]\n}",
         "{\n  \"set-cookie\" : [\n    \"" + kCookie + "\",\n    \"" + kCookie + "\"\n  ]\n}"},
        {"{\"primaryKey\": [{\"key\": \"ffee\"}], \"keys\": [1, 2]}",
         "{\"primaryKey\": [{\"key\": \"" + kKey + "\"}], \"keys\": [1, 2]}"},
        {"password=[abc]&x=1", kPassword + "&x=1"},
        {"GET https://b.example/t.mp3?X-Amz-Expires=60&X-Amz-Signature=9f86d081&x=1",
         "GET https://b.example/t.mp3?X-Amz-Expires=60&" + kCredentials + "&x=1"},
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
        {stripPasswordURLParameters,
         "[HTTP-Site] POST https://h.example/form: \nuser%5Bpassword%5D=s3cret&x=1",
         "[HTTP-Site] POST https://h.example/form: \n" + kPassword + "&x=1",
         {"s3cret"}},
        {stripPasswordURLParameters,
         "[Web] body = \"{\\\"password\\\":\\\"hunter2\\\",\\\"user\\\":\\\"bob\\\"}\"",
         "[Web] body = \"{\\\"password\\\":" + kPassword + ",\\\"user\\\":\\\"bob\\\"}\"",
         {"hunter2"}},
        {stripPasswordURLParameters,
         "[HTTP-Site] GET https://h.example/a?pass=1&PASS=2&passWord=3",
         "[HTTP-Site] GET https://h.example/a?" + kPassword + "&" + kPassword + "&" + kPassword,
         {"=1", "=2", "=3"}},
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
         "            " +
             kKey + "\n         }\n      }\n   }\n}",
         {"00112233"}},
        {stripMusicDataLines, "{\"deviceId\":\"8A1F\",\"PSK\":\"a1b2c3d4e5f6\",\"ssid\":\"Watch\"}", kPsk, {"a1b2c3"}},
        {stripMusicDataLines,
         "\t\"psk\" = \"a1b2c3d4e5f6\";\n\t\"Key\" = \"ffee/dd=\";",
         "\t" + kPsk + "\n\t" + kKey,
         {"a1b2c3", "ffee"}},
        {stripPasswordLines,
         "Password: Hunter2\n\tuser=bob\n\tpassCode=1\n\tPASS=2",
         kPassword + "\n\tuser=bob\n\t" + kPassword + "\n\t" + kPassword,
         {"Hunter2", "=1", "=2"}},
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

// Log lines carrying secrets in the forms the HTTP, web API and WebDAV
// clients write them: headers, JSON with escaped names, escaped addresses,
// XML and property lists, form parts, command lines, cookies, private keys.
// Each comes out without its secrets and with everything else it said; the
// line scrubber hides the secrets too.
TEST(PasswordStripper, SecretsInEveryFormTheClientsLog) {
    struct Line {
        std::string in;
        std::string out;
        std::vector<std::string> secrets;
    };
    const Line lines[] = {
        // Authorization headers: the scheme stays, the credentials go.
        {"[CONN] > Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIyMjhCNDQifQ.x1Y2z3w4",
         "[CONN] > Authorization: Bearer " + kCredentials,
         {"eyJhbGci", "x1Y2z3w4"}},
        {"[HTTP] > Proxy-Authorization: Basic cHJveHl1c2VyOnByMHh5UGFzcw==\r\n> Accept: */*",
         "[HTTP] > Proxy-Authorization: Basic " + kCredentials + "\r\n> Accept: */*",
         {"cHJveHl1c2Vy"}},
        {"[CONN] > authorization: Digest username=\"bob\", realm=\"api\", nonce=\"dcd98b\", response=\"6629fae4\"",
         "[CONN] > authorization: Digest " + kCredentials,
         {"dcd98b", "6629fae4"}},
        {"[HTTP-Site] headers: {\"Authorization\":\"Bearer 9fQa6HtE1wUo\",\"Accept\":\"application/json\"}",
         "[HTTP-Site] headers: {\"Authorization\":\"Bearer " + kCredentials + "\",\"Accept\":\"application/json\"}",
         {"9fQa6HtE1wUo"}},
        {"[HTTP-Site] headers:\n{\n   \"Proxy-Authorization\" : \"Basic dXNlcjpwcjB4eQ==\",\n"
         "   \"User-Agent\" : \"VelmoraClient/2.1\"\n}",
         "[HTTP-Site] headers:\n{\n   \"Proxy-Authorization\" : \"Basic " + kCredentials +
             "\",\n"
             "   \"User-Agent\" : \"VelmoraClient/2.1\"\n}",
         {"dXNlcjpwcjB4eQ"}},
        {"[HTTP] curl -H \"Authorization: Bearer abc123xyz\" -H 'Accept: */*' https://h.example/",
         "[HTTP] curl -H \"Authorization: Bearer " + kCredentials + "\" -H 'Accept: */*' https://h.example/",
         {"abc123xyz"}},
        {"[HTTP-Site] request: {\"headers\":\"Authorization: Bearer abc123xyz\\r\\nAccept: */*\"}",
         "[HTTP-Site] request: {\"headers\":\"Authorization: Bearer " + kCredentials + "\\r\\nAccept: */*\"}",
         {"abc123xyz"}},
        {"[HTTP-Site] {\"name\":\"Authorization\",\"value\":\"Bearer eyJ0eXAi.Zx81\"}",
         "[HTTP-Site] {\"name\":\"Authorization\",\"value\":\"Bearer " + kCredentials + "\"}",
         {"eyJ0eXAi"}},
        {"[CONN] > X-Auth-Token: 5d41402abc4b2a76", "[CONN] > X-Auth-Token: " + kToken, {"5d41402abc4b2a76"}},
        {"[CONN] > X-Api-Key: AKIA1234567890", "[CONN] > X-Api-Key: " + kKey, {"AKIA1234567890"}},
        // Cookies.
        {"[CONN] > Cookie: sessionid=8f2a1c; csrftoken=Zx81", "[CONN] > Cookie: " + kCookie, {"8f2a1c", "Zx81"}},
        {"[CONN] < Set-Cookie: SID=31d4d96e407aad42; Path=/; Secure; HttpOnly",
         "[CONN] < Set-Cookie: " + kCookie,
         {"31d4d96e407aad42"}},
        {"[HTTP-Site] {\"Cookie\": \"sid=abc123\", \"Accept\": \"*/*\"}",
         "[HTTP-Site] {\"Cookie\": \"" + kCookie + "\", \"Accept\": \"*/*\"}",
         {"abc123"}},
        // Escaped names.
        {"[HTTP-Site] POST https://api.example.com/login: {\"username\":\"bob\",\"pass\\u0077ord\":\"hunter2\"}",
         "[HTTP-Site] POST https://api.example.com/login: {\"username\":\"bob\",\"pass\\u0077ord\":\"" + kPassword +
             "\"}",
         {"hunter2"}},
        {"navigate to https://www.example.com/login?user=bob&p%61ssword=hunter2&lang=en",
         "navigate to https://www.example.com/login?user=bob&" + kPassword + "&lang=en",
         {"hunter2"}},
        {"[HTTP-Site] POST https://h.example/form: \nuser=bob&%70%61%73%73%77%6F%72%64=hunter2",
         "[HTTP-Site] POST https://h.example/form: \nuser=bob&" + kPassword,
         {"hunter2"}},
        // Addresses inside addresses.
        {"navigate to https://id.example.com/authorize?client_id=228&redirect_uri=https%3A%2F%2Fapp.example.com%2Fcb"
         "%3Faccess_token%3DeyJhbGciOi.x9%26state%3Dxyz&scope=profile",
         "navigate to https://id.example.com/authorize?client_id=228&redirect_uri=https%3A%2F%2Fapp.example.com%2Fcb"
         "%3F" +
             kToken + "%26state%3Dxyz&scope=profile",
         {"eyJhbGciOi"}},
        {"navigate to https://id.example.com/logout?next=https%253A%252F%252Fh.example%252Fcb%253Fpassword%253Dhunter2"
         "%2526x%253D1",
         "navigate to https://id.example.com/logout?next=https%253A%252F%252Fh.example%252Fcb%253F" + kPassword +
             "%2526x%253D1",
         {"hunter2"}},
        // XML and property lists, as our own defaults and configuration files hold them.
        {"[WebDav] PROPPATCH body: <d:prop><x:password>hunter2</x:password></d:prop>",
         "[WebDav] PROPPATCH body: <d:prop><x:password>" + kPassword + "</x:password></d:prop>",
         {"hunter2"}},
        {"[Config] wrote <proxyPassword value=\"pr0xyPass\" type=\"string\"/>",
         "[Config] wrote <proxyPassword value=\"" + kPassword + "\" type=\"string\"/>",
         {"pr0xyPass"}},
        {"[Store] <key>refresh_token</key><string>4f1a9b8c7d</string>",
         "[Store] <key>refresh_token</key><string>" + kToken + "</string>",
         {"4f1a9b8c7d"}},
        {"<dict>\n\t<key>music.refresh_token</key>\n\t<string>r3fr3shT0k3n</string>\n\t<key>locale</key>\n"
         "\t<string>en_US</string>\n</dict>",
         "<dict>\n\t<key>music.refresh_token</key>\n\t<string>" + kToken +
             "</string>\n\t<key>locale</key>\n"
             "\t<string>en_US</string>\n</dict>",
         {"r3fr3shT0k3n"}},
        {"[WebDav] body: <password><![CDATA[p<a>ss]]></password>",
         "[WebDav] body: <password><![CDATA[" + kPassword + "]]></password>",
         {"p<a>ss"}},
        // Form parts.
        {"[HTTP] body:\r\n--Xb0undary\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\nhunter2\r\n"
         "--Xb0undary\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nbob\r\n--Xb0undary--",
         "[HTTP] body:\r\n--Xb0undary\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n" + kPassword +
             "\r\n--Xb0undary\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nbob\r\n--Xb0undary--",
         {"hunter2"}},
        {"--b1\nContent-Disposition: form-data; name=\"client_secret\"\nContent-Type: text/plain\n\n"
         "s3cr3t v4lue\n--b1--",
         "--b1\nContent-Disposition: form-data; name=\"client_secret\"\nContent-Type: text/plain\n\n" + kSecret +
             "\n--b1--",
         {"s3cr3t", "v4lue"}},
        // Command lines.
        {"[KXDaemonController] spawn /usr/libexec/velmora/VelmoraDaemonHelper --user bob --password hunter2 --verbose",
         "[KXDaemonController] spawn /usr/libexec/velmora/VelmoraDaemonHelper --user bob --password " + kPassword +
             " --verbose",
         {"hunter2"}},
        {"[Tool] run: velmora-cli --api-key \"a1b2 c3d4\" --token=abc123 sync",
         "[Tool] run: velmora-cli --api-key \"" + kKey + "\" " + kToken + " sync",
         {"a1b2", "c3d4", "abc123"}},
        // Private keys, also with escaped line breaks and cut short.
        {"[Crash] key file:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEA3Tz2\nmQ7kZ1x9\n"
         "-----END RSA PRIVATE KEY-----\ndone",
         "[Crash] key file:\n-----BEGIN RSA PRIVATE KEY-----\n" + kPrivateKey + "\n-----END RSA PRIVATE KEY-----\ndone",
         {"MIIEpAIBAAKCAQEA3Tz2", "mQ7kZ1x9"}},
        {"{\"pem\":\"-----BEGIN PRIVATE KEY-----\\nMIIEvQIBADANBg\\n-----END PRIVATE KEY-----\\n\",\"id\":3}",
         "{\"pem\":\"-----BEGIN PRIVATE KEY-----\\n" + kPrivateKey + "\\n-----END PRIVATE KEY-----\\n\",\"id\":3}",
         {"MIIEvQIBADANBg"}},
        {"[Upload] -----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA",
         "[Upload] -----BEGIN OPENSSH PRIVATE KEY-----\n" + kPrivateKey,
         {"b3BlbnNzaC1rZXktdjEAAAAA"}},
        // A pass phrase: every word goes, the parameters after it stay.
        {"[Login] password=correct horse battery staple",
         "[Login] " + kPassword,
         {"correct", "horse", "battery", "staple"}},
        {"[HTTP-Site] POST https://api.example.com/oauth2/token: \n"
         "grant_type=password&username=bob&password=correct horse battery staple&client_id=228",
         "[HTTP-Site] POST https://api.example.com/oauth2/token: \n"
         "grant_type=password&username=bob&" +
             kPassword + "&client_id=228",
         {"correct", "horse", "battery", "staple"}},
    };
    static_assert(std::size(lines) == 32);
    for (const Line& line : lines) {
        const std::string out = stripPasswordURLParameters(line.in);
        EXPECT_EQ(out, line.out) << line.in;
        const std::string byLines = stripMusicDataLines(line.in);
        for (const std::string& secret : line.secrets) {
            EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in " << out;
            EXPECT_EQ(byLines.find(secret), std::string::npos) << secret << " in " << byLines;
        }
    }
}

// Lines that look like the ones above but carry no secret stay byte for byte.
TEST(PasswordStripper, LinesWithoutSecretsStayAsTheyAre) {
    const std::string lines[] = {
        "[KXDaemonStatusListener] status: dongle 1, trackers 2, background sync on",
        "[HTTP-Site] GET https://api.example.com/1/user/-/devices/device/8A1F/keys.json?keyType=EKCBCHJD_VOJLX",
        "[CONN] < Content-Type: application/json; charset=utf-8\r\n",
        "[CONN] < WWW-Authenticate: Bearer realm=\"api\", error=\"invalid_token\"",
        "[CONN] Authorization failed for request 42; cookies: 3",
        "<dict>\n\t<key>locale</key>\n\t<string>en_US</string>\n\t<key>tokens</key>\n\t<array/>\n</dict>\n",
        "--b\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nbob\r\n--b--",
        "[Music] args: --verbose --log-level 3 --user bob",
        "Usage: velmora-cli --user <name> --password <password>",
        "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----",
        "{\"token_type\":\"bearer\",\"expires_in\":28800,\"scope\":\"profile\",\"name\":\"Watch\",\"value\":\"1\"}",
        "navigate to https://app.example.com/cb?redirect_uri=https%3A%2F%2Fapp.example.com%2Fcb%3Fstate%3Dxyz",
        "[Disk] 100% done, C:\\Users\\bob\\Music \\u0041 <b>bold</b> &amp; <key>",
    };
    for (const std::string& line : lines) {
        EXPECT_EQ(stripPasswordURLParameters(line), line);
        EXPECT_EQ(stripMusicDataLines(line), line);
    }
}

// A header is judged by its name: the value of one that carries credentials
// goes whole (an authorization keeps its scheme), whatever it looks like.
TEST(PasswordStripper, HeaderValueByName) {
    struct Header {
        std::string name;
        std::string value;
        std::string shown;
    };
    const Header headers[] = {
        {"Authorization", "Bearer eyJ0eXAi.x", "Bearer " + kCredentials},
        {"proxy-authorization", "Basic cHJveHk6cw==", "Basic " + kCredentials},
        {"Authorization", "eyJ0eXAi.x", kCredentials},
        {"X-Auth-Token", "5d41402abc", kToken},
        {"x-api-key", "AKIA1234", kKey},
        {"Cookie", "sid=1; theme=dark", kCookie},
        {"Set-Cookie", "sid=1; Path=/", kCookie},
        {"X-Session-Id", "8f2a1c", kToken},
        {"X-Client-Secret", "s3cr3t", kSecret},
        {"X-Amz-Signature", "ab12", kCredentials},
        {"Authorization", "", ""},
        // Not credentials: kept, apart from secret parameters inside.
        {"WWW-Authenticate", "Bearer realm=\"api\", error=\"invalid_token\"",
         "Bearer realm=\"api\", error=\"invalid_token\""},
        {"Content-Type", "application/json", "application/json"},
        {"Keep-Alive", "timeout=20", "timeout=20"},
        {"X-Debug", "api_token=t0ken2&x=1", kToken + "&x=1"},
    };
    for (const Header& h : headers) EXPECT_EQ(stripHeaderValue(h.name, h.value), h.shown) << h.name;
}

// Megabyte lines built to make a scrubber look at the same text again and
// again (values left open, names without values, elements and blocks that
// never close, escapes) are scrubbed all the same. Whether they end in time
// is left to the test's own time limit.
TEST(PasswordStripper, AdversarialMegabyteLines) {
    struct Flood {
        std::string unit;
        std::string secret;  // must not survive, when set
    };
    const Flood floods[] = {
        {"password:\"x ", ""},
        {"password:\"x password:\\\"s3cr3t ", "s3cr3t"},
        {"password=s3cr3t ", "s3cr3t"},
        {"password=a b c ", ""},
        {"psk=a&", ""},
        {"key:\\\"x ", ""},
        {"Cookie: s3cr3t Cookie: ", "s3cr3t"},
        {"Authorization: Bearer ", ""},
        {"<key>password</key><string>s3cr3t", "s3cr3t"},
        {"<password>", ""},
        {"<a ", ""},
        {"<![CDATA[<password>", ""},
        {"-----BEGIN PRIVATE KEY-----s3cr3t", "s3cr3t"},
        {"--password s3cr3t ", "s3cr3t"},
        {"x%3Fpassword%3Ds3cr3t", "s3cr3t"},
        {"a%3D", ""},
        {"\\u003dpassword\\u003ds3cr3t", "s3cr3t"},
        {"name=\"password\" value=\"s3cr3t\" ", "s3cr3t"},
        {"Content-Disposition: form-data; name=\"password\"\n", ""},
        {"Content-Disposition: form-data; name=\"password\"\n\ns3cr3t\n", "s3cr3t"},
        {"https://u:s3cr3t@", "s3cr3t"},
        {"&lt;script ", ""},
        {"\\", ""},
        {"=", ""},
        {"-", ""},
        {"a", ""},
    };
    for (const Flood& flood : floods) {
        std::string line;
        line.reserve((1 << 20) + flood.unit.size());
        while (line.size() < (1 << 20)) line += flood.unit;
        const std::string parameters = stripPasswordURLParameters(line);
        const std::string lines = stripMusicDataLines(line);
        EXPECT_LE(stripPasswordLines(line).size(), line.size()) << flood.unit;
        EXPECT_FALSE(stripPersonalDataLines(line).empty()) << flood.unit;
        if (!flood.secret.empty()) {
            EXPECT_EQ(parameters.find(flood.secret), std::string::npos) << flood.unit;
            EXPECT_EQ(lines.find(flood.secret), std::string::npos) << flood.unit;
        }
    }
}
