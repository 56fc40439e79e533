// The music error decided from the connection, the automatic connection and
// the last sync result, as a table.

#include "desktop/Music/Sources/UI/Screens/KXMusicErrorDecision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Music::DeviceData;
using Music::ServiceResult;
using Music::StorageInfo;
using Music::SyncServiceResult;

// Feeds hand-built inputs to KXMusicDecideError and checks the error it returns, first as a table
// of single decisions, then as sequences in which one decision's outcome is part of the next one's
// input. The shared results and device data below are built once, and the out-of-space result
// carries kOldStorage. Both storages are made from the same arguments, so a case that expects new
// storage to matter can't rest on a different size. These constants initialise from top to bottom,
// so the storages must stay above the results and data that use them.
const auto kOldStorage = StorageInfo::createPtr(1000, {});
const auto kNewStorage = StorageInfo::createPtr(1000, {});

// Fills type_ and error_ while the object is still mutable, then hands it out as a pointer to
// const. Each result starts from kOldStorage, so kOldData matches it and kNewData does not.
std::shared_ptr<const SyncServiceResult> result(ServiceResult::ResultType type, ServiceResult::ErrorType error) {
    auto made = std::make_shared<SyncServiceResult>(std::nullopt, SyncServiceResult::OPERATIONS_STAGE, kOldStorage);
    made->type_ = type;
    made->error_ = error;
    return made;
}

const auto kOutOfSpace = result(ServiceResult::FAILURE, ServiceResult::OUT_OF_SPACE_ERROR);
const auto kConnectionLost = result(ServiceResult::FAILURE, ServiceResult::COMMUNICATION_ERROR);
const auto kSuccess = result(ServiceResult::SUCCESS, ServiceResult::NO_ERROR);
const auto kOldData = DeviceData::create({}, kOldStorage);
const auto kNewData = DeviceData::create({}, kNewStorage);

// The two defaults stand for a screen that shows no error and has not yet cleared a storage-full
// error for any result.
KXMusicErrorInputs inputs(bool connected, bool bySyncFailure, bool autoConnection,
                          std::shared_ptr<const SyncServiceResult> last, std::shared_ptr<const DeviceData> data,
                          KXMusicError current = KXMusicErrorNone,
                          std::shared_ptr<const SyncServiceResult> clearedFor = nullptr) {
    KXMusicErrorInputs made;
    made.isConnected = connected;
    made.disconnectedBySyncFailure = bySyncFailure;
    made.autoConnectionStarted = autoConnection;
    made.lastSyncResult = std::move(last);
    made.deviceData = std::move(data);
    made.currentError = current;
    made.storageFullClearedFor = std::move(clearedFor);
    return made;
}

struct Case {
    std::string name;
    KXMusicErrorInputs inputs;
    KXMusicError expected;
};

}  // namespace

TEST(KXMusicErrorDecisionTest, DecidesFromConnectionAutomaticConnectionAndLastResult) {
    const std::vector<Case> cases = {
        {"connected, no result", inputs(true, false, true, nullptr, kOldData), KXMusicErrorNone},
        {"connected, success", inputs(true, false, false, kSuccess, kOldData), KXMusicErrorNone},
        {"connected, connection failure", inputs(true, false, false, kConnectionLost, kOldData), KXMusicErrorNone},
        {"connected, out of space, same storage", inputs(true, false, false, kOutOfSpace, kOldData),
         KXMusicErrorStorageFull},
        {"connected, out of space, no device data", inputs(true, false, false, kOutOfSpace, nullptr),
         KXMusicErrorStorageFull},
        {"connected, out of space, new storage before it showed", inputs(true, false, false, kOutOfSpace, kNewData),
         KXMusicErrorStorageFull},
        {"connected, out of space showing, new storage from the watch",
         inputs(true, false, false, kOutOfSpace, kNewData, KXMusicErrorStorageFull), KXMusicErrorNone},
        {"connected, out of space shown and cleared",
         inputs(true, false, false, kOutOfSpace, kOldData, KXMusicErrorNone, kOutOfSpace), KXMusicErrorNone},
        {"connected, reason left from a failed sync", inputs(true, true, true, nullptr, kOldData), KXMusicErrorNone},
        {"away, no automatic connection", inputs(false, false, false, kOutOfSpace, kOldData), KXMusicErrorNone},
        {"away after a failed sync, no automatic connection", inputs(false, true, false, nullptr, nullptr),
         KXMusicErrorNone},
        {"away, automatic connection", inputs(false, false, true, nullptr, nullptr), KXMusicErrorDeviceDisconnected},
        {"away, automatic connection, out of space before", inputs(false, false, true, kOutOfSpace, kOldData),
         KXMusicErrorDeviceDisconnected},
        {"away after a failed sync, automatic connection", inputs(false, true, true, kConnectionLost, kOldData),
         KXMusicErrorTransferInterrupted},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the case's name tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(KXMusicDecideError(c.inputs), c.expected) << c.name;
}

// Decided again and again as the screen does, keeping what it is told to keep.
TEST(KXMusicErrorDecisionTest, StorageFullStaysUntilNewStorageDataAndNeverComesBack) {
    // The local variable hides the function of the same name, even in its own initialiser, hence
    // the leading ::.
    auto inputs = ::inputs(true, false, false, kOutOfSpace, kOldData);
    // Order matters: the cleared result is worked out while inputs still holds the previous
    // currentError, and only then does the new error replace it.
    const auto decide = [&] {
        const KXMusicError error = KXMusicDecideError(inputs);
        inputs.storageFullClearedFor = KXMusicStorageFullClearedFor(inputs, error);
        return inputs.currentError = error;
    };
    EXPECT_EQ(decide(), KXMusicErrorStorageFull);
    EXPECT_EQ(decide(), KXMusicErrorStorageFull);
    inputs.deviceData = kNewData;
    // The first pass goes from storage full to none and records kOutOfSpace as cleared. The next
    // two start with no current error and new storage, which in the table gives storage full, so
    // only that record keeps them at none.
    for (int again = 0; again < 3; ++again) EXPECT_EQ(decide(), KXMusicErrorNone);
    inputs.deviceData = kOldData;
    EXPECT_EQ(decide(), KXMusicErrorNone) << "the same result never shows it again";
    inputs.lastSyncResult = kSuccess;
    EXPECT_EQ(decide(), KXMusicErrorNone);
}

// The watch told new storage data before the failed sync's end was decided:
// the error still shows, once.
TEST(KXMusicErrorDecisionTest, StorageFullShowsEvenWhenNewStorageCameFirst) {
    auto inputs = ::inputs(true, false, false, kOutOfSpace, kNewData);
    EXPECT_EQ(KXMusicDecideError(inputs), KXMusicErrorStorageFull);
    // Another error took the place of storage full, and nothing was recorded as cleared, so the
    // same result may still show it.
    inputs.currentError = KXMusicErrorDeviceDisconnected;  // the watch was away and is back
    EXPECT_EQ(KXMusicDecideError(inputs), KXMusicErrorStorageFull);
}
