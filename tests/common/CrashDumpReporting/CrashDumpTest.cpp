/*
 * Checks that a file name alone decides a dump's state and id, and that the parsed fields give the
 * same name back. No file is created, as CrashDump is built from the string. Names outside the
 * accepted forms must come out as Unknown, whatever their suffix.
 */
#include "common/CrashDumpReporting/CrashDump.h"

#include <gtest/gtest.h>

namespace {

// For Unknown rows the id is not compared, so its value there has no effect.
struct NameCase {
    std::string name;
    int state;
    std::string id;
};

TEST(CrashDumpTest, NamesParseToStatesAndIds) {
    const std::string uuid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    // The same digits as uuid without the hyphens: raw dumps carry the hyphenated form, adopted
    // ones this one.
    const std::string guid = "0A1B2C3D4E5F60718293A4B5C6D7E8F9";
    const NameCase cases[] = {
        {uuid + ".dmp", CrashDump::RawMinidump, uuid},
        {"1400000000-client-" + guid + ".p", CrashDump::Pending, "1400000000-client-" + guid},
        {"1400000000-menubar-" + guid + ".a", CrashDump::Approved, "1400000000-menubar-" + guid},
        {"1400000000-undefined-" + guid + ".s", CrashDump::Sended, "1400000000-undefined-" + guid},
        // Not of our forms: never acted on.
        {"1400000000-client-AB12.p", CrashDump::Unknown, "1400000000-client-AB12.p"},
        {"logs", CrashDump::Unknown, "logs"},
        {"description", CrashDump::Unknown, "description"},
        {"0400000000-client-" + guid + ".p", CrashDump::Unknown, ""},
        {"1-x-$(touch pwned).a", CrashDump::Unknown, ""},
        {"1-x y-" + guid + ".a", CrashDump::Unknown, ""},
        {"1-x\"-" + guid + ".a", CrashDump::Unknown, ""},
        {"1-x\n-" + guid + ".a", CrashDump::Unknown, ""},
        {"1-" + std::string(300, 'a') + "-" + guid + ".a", CrashDump::Unknown, ""},
        {"1-client-" + std::string(32, 'a') + ".a", CrashDump::Unknown, ""},
        {"1-client-" + guid + "-extra.a", CrashDump::Unknown, ""},
        {"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9.dmp", CrashDump::Unknown, ""},
        {uuid + "X.dmp", CrashDump::Unknown, ""},
        {".p", CrashDump::Unknown, ""},
        {"", CrashDump::Unknown, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CrashDump dump(c.name);
        EXPECT_EQ(dump.state, c.state);
        EXPECT_EQ(dump.fileName, c.name);
        // An unrecognised name has to keep only its fileName and state, so the id and the round
        // trip are left unchecked.
        if (c.state == CrashDump::Unknown) continue;
        EXPECT_EQ(dump.getID(), c.id);
        EXPECT_EQ(dump.getTargetName(), c.name);
    }
}

TEST(CrashDumpTest, FieldsOfAnAdoptedName) {
    const std::string guid(32, 'B');
    const CrashDump dump("1400000000-client-" + guid + ".p");
    EXPECT_EQ(dump.timestamp, "1400000000");
    EXPECT_EQ(dump.tag, "client");
    EXPECT_EQ(dump.guid, guid);
    EXPECT_EQ(dump.baseName, "1400000000-client-" + guid);
    CrashDump moved = dump;
    moved.state = CrashDump::Approved;
    // The target name follows the current state, so changing the state from Pending to Approved
    // turns .p into .a while the base name stays.
    EXPECT_EQ(moved.getTargetName(), "1400000000-client-" + guid + ".a");
    const CrashDump none;
    EXPECT_EQ(none.state, CrashDump::Unknown);
    EXPECT_TRUE(none.fileName.empty());
}

}  // namespace
