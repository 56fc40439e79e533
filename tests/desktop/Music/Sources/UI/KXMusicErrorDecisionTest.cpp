// The music error decided from the connection, the automatic connection and
// the last sync result, as a table.

#include "desktop/Music/Sources/UI/KXMusicErrorDecision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Music::DeviceData;
using Music::ServiceResult;
using Music::StorageInfo;
using Music::SyncServiceResult;

// Both storages are built from the same values, so nothing passed in tells them apart. The cases
// below that expect kNewData to clear the error rest on these being two separate objects; sharing
// one pointer would break them.
const auto kOldStorage = StorageInfo::createPtr(1000, {});
const auto kNewStorage = StorageInfo::createPtr(1000, {});

// Each result carries kOldStorage, which makes kOldData the matching device data and kNewData the
// newer one. It reads a namespace-scope constant, so the constants made through it must stay
// defined below kOldStorage.
std::shared_ptr<const SyncServiceResult> result(ServiceResult::ResultType type, ServiceResult::ErrorType error) {
    auto made = std::make_shared<SyncServiceResult>(std::nullopt, SyncServiceResult::OPERATIONS_STAGE, kOldStorage);
    made->_type = type;
    made->_error = error;
    return made;
}

const auto kOutOfSpace = result(ServiceResult::FAILURE, ServiceResult::OUT_OF_SPACE_ERROR);
const auto kConnectionLost = result(ServiceResult::FAILURE, ServiceResult::COMMUNICATION_ERROR);
const auto kSuccess = result(ServiceResult::SUCCESS, ServiceResult::NO_ERROR);
const auto kOldData = DeviceData::create({}, kOldStorage);
const auto kNewData = DeviceData::create({}, kNewStorage);

struct Case {
    std::string name;
    // Filled by position in the table: connected, a sync failed before, automatic connection, last
    // result, device data. Swapping two of the leading bools still compiles but tests another
    // case.
    KXMusicErrorInputs inputs;
    KXMusicError expected;
};

}  // namespace

TEST(KXMusicErrorDecisionTest, DecidesFromConnectionAutomaticConnectionAndLastResult) {
    // While connected, only an out-of-space result gives an error, and missing device data does
    // not clear it. While away, the last result no longer counts: {false, false, true,
    // kOutOfSpace, kOldData} gives DeviceDisconnected, not StorageFull.
    const std::vector<Case> cases = {
        {"connected, no result", {true, false, true, nullptr, kOldData}, KXMusicErrorNone},
        {"connected, success", {true, false, false, kSuccess, kOldData}, KXMusicErrorNone},
        {"connected, connection failure", {true, false, false, kConnectionLost, kOldData}, KXMusicErrorNone},
        {"connected, out of space, same storage", {true, false, false, kOutOfSpace, kOldData}, KXMusicErrorStorageFull},
        {"connected, out of space, no device data", {true, false, false, kOutOfSpace, nullptr}, KXMusicErrorStorageFull},
        {"connected, out of space, new storage from the watch", {true, false, false, kOutOfSpace, kNewData},
         KXMusicErrorNone},
        {"connected, reason left from a failed sync", {true, true, true, nullptr, kOldData}, KXMusicErrorNone},
        {"away, no automatic connection", {false, false, false, kOutOfSpace, kOldData}, KXMusicErrorNone},
        {"away after a failed sync, no automatic connection", {false, true, false, nullptr, nullptr}, KXMusicErrorNone},
        {"away, automatic connection", {false, false, true, nullptr, nullptr}, KXMusicErrorDeviceDisconnected},
        {"away, automatic connection, out of space before", {false, false, true, kOutOfSpace, kOldData},
         KXMusicErrorDeviceDisconnected},
        {"away after a failed sync, automatic connection", {false, true, true, kConnectionLost, kOldData},
         KXMusicErrorTransferInterrupted},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name tells
    // which row failed.
    for (const auto& c : cases) EXPECT_EQ(KXMusicDecideError(c.inputs), c.expected) << c.name;
}

TEST(KXMusicErrorDecisionTest, StorageFullStaysUntilNewStorageDataAndNeverComesBack) {
    KXMusicErrorInputs inputs{true, false, false, kOutOfSpace, kOldData};
    EXPECT_EQ(KXMusicDecideError(inputs), KXMusicErrorStorageFull);
    // Asking again with unchanged inputs must not use the error up.
    EXPECT_EQ(KXMusicDecideError(inputs), KXMusicErrorStorageFull);
    // The failed result stays in place, so the new storage alone clears the error.
    inputs.deviceData = kNewData;
    for (int again = 0; again < 3; ++again) EXPECT_EQ(KXMusicDecideError(inputs), KXMusicErrorNone);
    // The result has to change before the old data returns: kOutOfSpace with kOldData would give
    // StorageFull again, as in the first check.
    inputs.lastSyncResult = kSuccess;
    inputs.deviceData = kOldData;
    EXPECT_EQ(KXMusicDecideError(inputs), KXMusicErrorNone);
}
