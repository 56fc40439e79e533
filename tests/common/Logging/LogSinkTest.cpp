// A sink's scrubber: header lines are judged by their names, other lines by
// their content, and what holds no secret is left as it is, line endings too.

#include "common/Logging/LogSink.h"

#include <string>

#include <gtest/gtest.h>

#include "common/Logging/LogLevels.h"
#include "common/Logging/RecordingLogSink.h"

namespace {

TEST(LogSink, HeaderLinesAreJudgedByTheirNamesOtherLinesByTheirContent) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"X-Session-Id: s3ssion_C", "X-Session-Id: <!-- token omitted from log -->"},
        {"  X-Auth-Token:abc\r\nAccept: */*\r\n", "  X-Auth-Token:<!-- token omitted from log -->\r\nAccept: */*\r\n"},
        {"Content-Type: text/plain; charset=utf-8", "Content-Type: text/plain; charset=utf-8"},
        // A function's name before a colon is no header, whatever it holds.
        {"sessionClosed: key 4 of 5", "sessionClosed: key 4 of 5"},
        {"-X-: value", "-X-: value"},
        {"no colon at all\n", "no colon at all\n"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(KX::Log::scrubbedLogText(c.text), c.expected) << c.text;
}

TEST(LogSink, WriteScrubsBeforeTheSinkRecords) {
    KX::Log::RecordingLogSink sink;
    sink.write(LogLevelError, "retry with password=hunter2\nX-Api-Key: k3y");
    ASSERT_EQ(sink.records().size(), 1u);
    EXPECT_EQ(sink.records()[0].level, LogLevelError);
    EXPECT_EQ(sink.records()[0].text.find("hunter2"), std::string::npos) << sink.records()[0].text;
    EXPECT_EQ(sink.records()[0].text.find("k3y"), std::string::npos) << sink.records()[0].text;
}

}  // namespace
