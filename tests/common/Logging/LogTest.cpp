// The logging front end: whichever way a secret is logged (the KXLog
// functions, the system log, the front end itself as the portable core uses
// it), the sink receives it scrubbed, and text without secrets unchanged.

#include "common/Logging/Log.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Logging/KXLog.h"
#include "common/Logging/RecordingLogSink.h"
#include "platform/base/SystemLog.h"

namespace {

using KX::Log::Channel;
using KX::Log::RecordingLogSink;
using KX::Log::ScopedSink;

// Each holds the secret SECRET, which must not come out.
const struct {
    const char* what;
    const char* line;
    const char* secret;
} kSecretLines[] = {
    {"key=value", "login failed: user=ann password=hunter2 retry=1", "hunter2"},
    {"URL parameter", "GET https://h/api?a=1&access_token=tok3n_A&b=2", "tok3n_A"},
    {"authorization header", "Authorization: Bearer beArer_B", "beArer_B"},
    {"hyphenated header", "request headers:\nX-Session-Id: s3ssion_C\r\nAccept: */*", "s3ssion_C"},
    {"cookie header", "Cookie: sid=c00kie_D; theme=dark", "c00kie_D"},
    {"JSON", "{\"refresh_token\" : \"refr3sh_E\", \"n\": 1}", "refr3sh_E"},
    {"credentials in an address", "connect to https://ann:p4ss_F@example.org/x", "p4ss_F"},
    {"property list", "<key>psk</key>\n<string>pr3shared_G</string>", "pr3shared_G"},
    {"private key", "-----BEGIN PRIVATE KEY-----\nMIIpr1vate_H\n-----END PRIVATE KEY-----", "MIIpr1vate_H"},
    {"command line", "running helper --password s3cret_I --verbose", "s3cret_I"},
};

// The ways into the front end, each with the channel its records go to.
const struct {
    const char* name;
    Channel channel;
    std::function<void(const std::string&)> log;
} kEntryPoints[] = {
    {"KXLogError", Channel::Service, [](const std::string& text) { KXLogError("%s", text.c_str()); }},
    {"KXLogInfo", Channel::Service, [](const std::string& text) { KXLogInfo("said: %s", text.c_str()); }},
    {"KXLogWithLevel", Channel::Service, [](const std::string& text) { KXLogWithLevel(LogLevelWarning, text); }},
    {"systemLog", Channel::System,
     [](const std::string& text) { platform::systemLog(platform::SystemLogPriority::Error, text); }},
    {"systemLogf", Channel::System,
     [](const std::string& text) { platform::systemLogf(platform::SystemLogPriority::Notice, "%s", text.c_str()); }},
    {"the core's write", Channel::Service,
     [](const std::string& text) { KX::Log::write(Channel::Service, LogLevelWarning, text); }},
    {"the core's writeFormatted", Channel::System,
     [](const std::string& text) {
         KX::Log::writeFormatted(Channel::System, static_cast<int>(KX::Log::SystemPriority::Warning), "%s",
                                 text.c_str());
     }},
};

TEST(LogFrontEnd, SecretLinesLoggedThroughEachEntryPointComeOutScrubbed) {
    for (const auto& entry : kEntryPoints) {
        SCOPED_TRACE(entry.name);
        auto recorder = std::make_shared<RecordingLogSink>();
        const ScopedSink installed(entry.channel, recorder);
        for (const auto& secret : kSecretLines) entry.log(secret.line);
        const auto records = recorder->records();
        ASSERT_EQ(records.size(), std::size(kSecretLines));
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].text.find(kSecretLines[i].secret), std::string::npos)
                << kSecretLines[i].what << ": " << records[i].text;
            EXPECT_NE(records[i].text.find("omitted from log"), std::string::npos)
                << kSecretLines[i].what << ": " << records[i].text;
        }
    }
}

TEST(LogFrontEnd, TextWithoutSecretsArrivesUnchangedWithItsLevel) {
    auto recorder = std::make_shared<RecordingLogSink>();
    const ScopedSink installed(Channel::Service, recorder);
    const std::vector<std::string> plain = {
        "100% %s %n",  // verbatim: no format is applied to it
        "sessionClosed: the service closed the session",
        "KXServiceSession: Content-Type: text/plain",
        "Accept-Language: en-US",
        "",
    };
    for (const auto& text : plain) KXLogWithLevel(LogLevelInfo, text);
    KXLogExtended("%d rows in %s", 3, "list");
    const auto records = recorder->records();
    ASSERT_EQ(records.size(), plain.size() + 1);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(records[i].text, plain[i]);
        EXPECT_EQ(records[i].level, LogLevelInfo);
    }
    EXPECT_EQ(records.back().text, "3 rows in list");
    EXPECT_EQ(records.back().level, LogLevelExtended);
}

TEST(LogFrontEnd, ScrubbingTwiceChangesNothingMore) {
    for (const auto& secret : kSecretLines) {
        const std::string once = KX::Log::scrubbedLogText(secret.line);
        EXPECT_EQ(KX::Log::scrubbedLogText(once), once) << secret.what;
    }
}

// A sink that wants only some levels: the others are neither formatted nor
// scrubbed nor recorded.
class PickySink final : public KX::Log::Sink {
public:
    bool wants(int level) const override { return level <= LogLevelWarning; }
    std::vector<std::string> texts;

protected:
    void record(int, const std::string& text) override { texts.push_back(text); }
};

TEST(LogFrontEnd, RecordsGoOnlyToTheirChannelsSinkAndOnlyWhenWanted) {
    auto picky = std::make_shared<PickySink>();
    auto system = std::make_shared<RecordingLogSink>();
    {
        const ScopedSink service(Channel::Service, picky);
        const ScopedSink systemInstalled(Channel::System, system);
        EXPECT_TRUE(KX::Log::wants(Channel::Service, LogLevelError));
        EXPECT_FALSE(KX::Log::wants(Channel::Service, LogLevelInfo));
        KXLogInfo("dropped");
        KXLogWarning("kept");
        platform::systemLog(platform::SystemLogPriority::Info, "to the system log");
    }
    EXPECT_EQ(picky->texts, std::vector<std::string>{"kept"});
    ASSERT_EQ(system->records().size(), 1u);
    EXPECT_EQ(system->records()[0].level, static_cast<int>(platform::SystemLogPriority::Info));
    // Put back: the service channel had no sink, so nothing wants its records.
    EXPECT_FALSE(KX::Log::wants(Channel::Service, LogLevelAlert));
    KXLogAlert("nowhere");
    EXPECT_EQ(picky->texts.size(), 1u);
}

}  // namespace
