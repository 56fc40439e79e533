// The programs' callbacks: the filter lets every dump be written; the
// minidump callback has the store adopt a written dump with the exception's
// description, and always lets the process end.

#include "desktop/ExceptionHandling/ExceptionHandling.h"

#include <gtest/gtest.h>

#include "desktop/ExceptionHandling/ExceptionHandler.h"

#include <string>
#include <vector>

namespace {

struct FakeStore {
    struct Call {
        std::string folder, id, description;
    };
    std::vector<Call> calls;
    bool handleMinidump(const std::string& folder, const std::string& id, const std::string& description) {
        calls.push_back({folder, id, description});
        return false;  // a failed adoption changes nothing for the handler
    }
};

// Both are what the crash handler takes.
[[maybe_unused]] const google_breakpad::ExceptionHandler::FilterCallback kFilter = &FilterCallback;
[[maybe_unused]] const google_breakpad::ExceptionHandler::MinidumpCallback kCallback = &MinidumpCallback<FakeStore>;

TEST(ExceptionHandling, FilterAlwaysWritesTheDump) {
    EXPECT_TRUE(FilterCallback(nullptr));
    int context = 0;
    EXPECT_TRUE(FilterCallback(&context));
}

TEST(ExceptionHandling, MinidumpCallbackAdoptsWrittenDumps) {
    FakeStore store;
    const char* id = "0E4854ED-EA2F-4C8F-8E6D-34CAAF8C5C66";
    EXPECT_TRUE(MinidumpCallback<FakeStore>("/dumps", id, &store, 5, 0x10002, 0, 0x7f00AB, 42, true));
    ASSERT_EQ(store.calls.size(), 1u);
    EXPECT_EQ(store.calls[0].folder, "/dumps");
    EXPECT_EQ(store.calls[0].id, id);
    EXPECT_EQ(store.calls[0].description, ExceptionHelper::GetExceptionDescription(5, 0x10002, 0, 0x7f00AB));
    EXPECT_NE(store.calls[0].description.find("ExceptionType=0x5, ExceptionCode=0x10002"), std::string::npos);
}

TEST(ExceptionHandling, MinidumpCallbackLeavesTheStoreAloneWithoutADump) {
    FakeStore store;
    EXPECT_TRUE(MinidumpCallback<FakeStore>("/dumps", "ID", &store, 1, 1, 0, 0, 42, false));
    EXPECT_TRUE(MinidumpCallback<FakeStore>("/dumps", "ID", nullptr, 1, 1, 0, 0, 42, true));
    EXPECT_TRUE(store.calls.empty());
}

}  // namespace
