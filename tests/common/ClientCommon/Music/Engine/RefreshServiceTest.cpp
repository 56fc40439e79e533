// The refresh service against the real WebDAV server over TLS with the
// pre-shared key and the web API stand-in: what a run publishes, the storage
// booking it brings in line with the watch, and how failures and cancels end.

#include "common/ClientCommon/Music/Engine/RefreshService.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include "common/ClientCommon/Music/Engine/DeviceDataProvider.h"
#include "common/ClientCommon/Music/Engine/TrackerStorageManager.h"
#include "tests/common/ClientCommon/Music/Engine/ServicePeers.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"

using namespace Music;
using namespace enginetest;

namespace {

class RefreshServiceTest : public ServicePeersSuite {
protected:
    // Three playlists of 1, 2 and 3 tracks of 11 bytes: 66 bytes in all.
    void putWatch() {
        // The last argument is the number of tracks: 1 + 2 + 3 = 6 tracks of 11 bytes give the 66
        // bytes, and the three playlists the count of 3, that the tests expect in the booking.
        const std::vector<RemotePlaylistPtr> playlists = {watchPlaylist("a", "Alpha", "1", 1),
                                                          watchPlaylist("b", "Beta", "2", 2),
                                                          watchPlaylist("c", "Gamma", "3", 3)};
        // Each playlist is put on its own, then the two files over all of them. All are built from
        // the same list, so they agree with each other; a playlist added here changes the totals
        // the tests check.
        for (const auto& p : playlists) putPlaylist(server(), p);
        server().putFile("/personal/playlists.jspf", masterText(playlists));
        server().putFile("/personal/playlist.jspf", allTracksText(playlists));
    }
    // The expected value for a comparison. Tests dereference the run's result before comparing, so
    // that type and error are compared and not two pointers.
    static ServiceResult result(ServiceResult::ResultType type, ServiceResult::ErrorType error) {
        return ServiceResult(type, error);
    }
};

class CountingDataListener : public DeviceDataProvider::Listener {
public:
    // Only counts and does not look at the data. The counter is atomic, so a publication on
    // another thread can be counted while the test reads it.
    void onDataChanged(const std::shared_ptr<DeviceDataProvider>&) override { ++changes; }
    std::atomic<int> changes{0};
};

// Runs two refreshes on one device: the first finds a booking that differs from the watch and
// corrects it, the second finds it right. The listener stays registered over both, so its count
// tells publications apart from bookings.
TEST_F(RefreshServiceTest, PublishesTheWatchAndBooksWhatItHolds) {
    putWatch();
    const auto device = makeDevice();
    const auto listener = std::make_shared<CountingDataListener>();
    device->getDataProvider()->registerListener(listener);
    // Remembers how long the request log is now. bookingsSince() skips that many entries, so
    // bookings of earlier tests or of the set-up are not counted.
    const Json::ArrayIndex mark = siteRequests().size();

    const auto first = refresh(device);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, result(ServiceResult::SUCCESS, ServiceResult::NO_ERROR));
    const auto data = device->getDataProvider()->getDeviceData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getPlaylists().size(), 3u);
    EXPECT_EQ(data->getPlaylists().calculateTotalDataSize(), 66u);
    ASSERT_NE(data->getStorageInfo(), nullptr);
    const auto music = data->getStorageInfo()->getPersonalMusicService();
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->info().allocatedBytes, 66u);  // the booking is what is published
    EXPECT_EQ(music->info().numEntities, 3u);
    // Reserved bytes and entities as one text. The entities are the 3 playlists, not their 6
    // tracks. Comparing the whole vector also proves that there was exactly one booking.
    EXPECT_EQ(bookingsSince(mark), std::vector<std::string>{"66/3"});
    EXPECT_EQ(listener->changes, 1);

    // The booking already says so: no second one, but a new publication.
    const Json::ArrayIndex second = siteRequests().size();
    EXPECT_EQ(*refresh(device), result(ServiceResult::SUCCESS, ServiceResult::NO_ERROR));
    EXPECT_TRUE(bookingsSince(second).empty());
    EXPECT_EQ(listener->changes, 2);
    device->getDataProvider()->unregisterListener(listener);
}

// putWatch() is not called, so "/personal" is as SetUp() left it: removed. The run must still
// succeed and publish data with no playlists, which is different from publishing nothing.
TEST_F(RefreshServiceTest, AnEmptyWatchBooksNothingForMusic) {
    const auto device = makeDevice();
    const Json::ArrayIndex mark = siteRequests().size();
    EXPECT_EQ(*refresh(device), result(ServiceResult::SUCCESS, ServiceResult::NO_ERROR));
    const auto data = device->getDataProvider()->getDeviceData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->getPlaylists().empty());
    const auto bookings = bookingsSince(mark);
    // Only when an earlier test left music booked is it given back.
    for (const auto& b : bookings) EXPECT_EQ(b, "0/0");
}

// The watch holds the same 66 bytes as in the first test, so a booking would be due if the account
// had a music entry. Without one the run must neither book nor fail, and still publish playlists
// and storage.
TEST_F(RefreshServiceTest, AWatchWithoutAMusicEntryIsPublishedWithoutABooking) {
    putWatch();
    // Every storage answer lists one other service only.
    Json::Value other;
    other["id"] = "0f0e0d0c-0000-4000-8000-000000000001";
    other["serviceName"] = "Maps";
    other["allocatedBytes"] = Json::UInt64(500);
    other["numEntities"] = Json::UInt64(1);
    other["appId"] = "maps";
    other["logoUrl"] = "https://example.invalid/maps.png";
    other["entityType"] = "map";
    other["storageBarColorCode"] = "#112233";
    other["isActivated"] = true;
    Json::Value storage;
    storage["storageVersion"] = "v900";
    storage["totalBytes"] = Json::UInt64(1000000);
    storage["services"].append(other);
    Json::Value fault;
    fault["path"] = "/oktu/";
    fault["kind"] = "status";
    fault["status"] = 200;
    // The answer's body travels as a string inside the fault, which is JSON itself, so the storage
    // object is turned into text first.
    fault["body"] = Json::writeString(Json::StreamWriterBuilder(), storage);
    fault["times"] = -1;
    standIn().fault(fault);

    const auto device = makeDevice();
    const Json::ArrayIndex mark = siteRequests().size();
    EXPECT_EQ(*refresh(device), result(ServiceResult::SUCCESS, ServiceResult::NO_ERROR));
    EXPECT_TRUE(bookingsSince(mark).empty());
    const auto data = device->getDataProvider()->getDeviceData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getPlaylists().size(), 3u);
    ASSERT_NE(data->getStorageInfo(), nullptr);
    // The storage information is there with its one service, yet the lookup for music gives null.
    // Code that reads the music entry has to allow for that.
    EXPECT_EQ(data->getStorageInfo()->getPersonalMusicService(), nullptr);
    EXPECT_EQ(data->getStorageInfo()->getServices().size(), 1u);
}

// Each case breaks another step of the run: finding the watch, reaching it, asking the web API.
// All three have to end with the same type and error and leave the data provider empty.
TEST_F(RefreshServiceTest, FailuresEndTheRunAndPublishNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string url;
    };
    const Case cases[] = {
        {"no music watch on the account", [] { setDevices(false); }, ""},
        {"watch not answering", [] {}, "https://127.0.0.1:" + std::to_string(testsupport::dav::freeLoopbackPort())},
        {"web API failing",
         [] {
             Json::Value fault;
             fault["path"] = "/1/user/-/devices.json";
             fault["kind"] = "status";
             fault["status"] = 503;
             fault["times"] = -1;
             standIn().fault(fault);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework calls SetUp() and TearDown() once per test, not per case. Calling
        // them here gives each case the default device list, no faults and no devices of the case
        // before. If an ASSERT leaves the loop early, the framework's own TearDown() still ends
        // the device.
        SetUp();
        c.arrange();
        const auto device = makeDevice(c.url);
        const auto r = refresh(device);
        ASSERT_NE(r, nullptr);
        // How and why it failed (the cause the error carries is the sender's to tell).
        EXPECT_EQ(r->getType(), ServiceResult::FAILURE);
        EXPECT_EQ(r->getError(), ServiceResult::COMMUNICATION_ERROR);
        EXPECT_EQ(device->getDataProvider()->getDeviceData(), nullptr);
        TearDown();
    }
}

// Builds the service by hand instead of through makeDevice(), because the loop must not run yet:
// while it is not started the job stays queued, and the cancel is sure to meet a pending run.
TEST_F(RefreshServiceTest, ACancelWhilePendingEndsTheRunBeforeItStarts) {
    auto loop = std::make_shared<ServiceRunLoop>();
    auto provider = MutableDeviceDataProvider::createPtr();
    auto service = RefreshService::createPtr(loop, provider);
    auto recorder = std::make_shared<RecordingListener>();
    service->registerListener(recorder);
    ASSERT_TRUE(service->reloadPlaylists());
    service->cancel();
    ASSERT_NE(service->getStatus().lastResult, nullptr);
    EXPECT_EQ(*service->getStatus().lastResult, result(ServiceResult::CANCELLED, ServiceResult::NO_ERROR));
    EXPECT_EQ(service->getStatus().state, Service::STATE_IDLE);

    // Its job runs later and does nothing: no request, no state change.
    const Json::ArrayIndex mark = siteRequests().size();
    auto connections = KorvexMusicDevice::InternalConnectionManager::createPtr(MusicSessionParams{});
    ASSERT_TRUE(
        loop->start(KorvexMusicDevice::InternalServiceRunLoop::Handler::createPtr(connections, trackerManager)));
    // Shared with the job by value, so the flag still exists if the test ends before the job has
    // run.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    // Posted behind the refresh's job. Once this one has run, the refresh's job has had its turn,
    // and the checks below can say that it did nothing.
    ASSERT_TRUE(loop->postAsync([ran](const ServiceParams&) { *ran = true; }));
    ASSERT_TRUE(waitFor([&] { return ran->load(); }));
    // The two changes are idle to pending and pending to idle, both from before the loop started.
    EXPECT_EQ(recorder->states().size(), 2u);
    EXPECT_EQ(siteRequests().size(), mark);
    EXPECT_EQ(provider->getDeviceData(), nullptr);
    // No device owns this service, so TearDown() does not invalidate it.
    service->invalidate();
}

TEST_F(RefreshServiceTest, ACancelWhileAskingTheWebServiceEndsItCancelled) {
    silenceDeviceList();
    const auto device = makeDevice();
    const auto service = device->getRefreshService();
    ASSERT_TRUE(service->reloadPlaylists());
    // Without this wait the cancel could come while the run is still pending, which is the case of
    // the test above. Here the request is known to be out and unanswered.
    waitForDeviceListRequest();
    service->cancel();
    const auto r = waitForResult(service);

    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r, result(ServiceResult::CANCELLED, ServiceResult::NO_ERROR));
    EXPECT_EQ(device->getDataProvider()->getDeviceData(), nullptr);
    // Not a communication failure: the device counts the watch as reached.
    EXPECT_EQ(device->getConnectionStatus().state_, ConnectionStatus::STATE_CONNECTED);
    // The cancel was for that run only.
    EXPECT_EQ(*refresh(device), result(ServiceResult::SUCCESS, ServiceResult::NO_ERROR));
}

// A reload takes back a cancel that the running run has not yet acted on. The run goes on under
// its first job, so the listener sees a single pass through the states.
TEST_F(RefreshServiceTest, AReloadAfterACancelOfTheRunningRunLetsItFinish) {
    putWatch();
    const auto device = makeDevice();
    const auto service = device->getRefreshService();
    const auto recorder = std::make_shared<RecordingListener>();
    // Both requests arrive together as the run starts, before its first poll.
    recorder->onChange = [&](Service::State, Service::State to) {
        if (to != Service::STATE_RUNNING) return;
        service->cancel();
        // The callback is what the run polls. It turns to CANCEL with the cancel and back to
        // CONTINUE with the reload, both inside this report.
        EXPECT_EQ(service->cancellationCallback(), KX::CANCEL);
        EXPECT_TRUE(service->reloadPlaylists());
        EXPECT_EQ(service->cancellationCallback(), KX::CONTINUE);
    };
    service->registerListener(recorder);
    const auto r = refresh(device);
    // The function in onChange refers to locals of this test, and TearDown() invalidates the
    // service, which is one more state change. The recorder has to be off the service before that.
    service->unregisterListener(recorder);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r, result(ServiceResult::SUCCESS, ServiceResult::NO_ERROR));
    EXPECT_NE(device->getDataProvider()->getDeviceData(), nullptr);
    // One run: no second one was queued.
    EXPECT_EQ(recorder->states(),
              (std::vector<std::pair<Service::State, Service::State>>{{Service::STATE_IDLE, Service::STATE_PENDING},
                                                                      {Service::STATE_PENDING, Service::STATE_RUNNING},
                                                                      {Service::STATE_RUNNING, Service::STATE_IDLE}}));
}

}  // namespace
