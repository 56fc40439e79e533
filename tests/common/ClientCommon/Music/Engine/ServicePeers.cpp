#include "tests/common/ClientCommon/Music/Engine/ServicePeers.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include <json/reader.h>

#include "desktop/Music/Sources/WebDAV/KXWebDavAPI.h"
#include "tests/support/netns/OwnNetwork.h"
#include "tests/support/site/StandInClient.h"

namespace enginetest {

using testsupport::dav::DavServer;
using testsupport::site::SiteStandIn;

void ServicePeersSuite::SetUpTestSuite() {
    // The reason is static and shared by the suites that derive from this class, so one left by an
    // earlier suite must not show up in this one.
    whyNot_.clear();
    if (!testsupport::netns::inOwnNetwork(&whyNot_)) {
        whyNot_ = "no network namespace of our own: " + whyNot_;
        return;
    }
    standIn_ = new SiteStandIn;
    if (!standIn_->start(&whyNot_)) return;
    standIn_->setTokens("access-A", "refresh-A");
    const auto trackers = makeAPI()->getTrackers({});
    // Checked in this order because each test relies on the one before: no value on an error, no
    // front() in an empty list.
    if (trackers.isError() || trackers.value()->empty() || trackers.value()->front().data.psk.empty()) {
        whyNot_ = "the stand-in gave no watch key";
        return;
    }
    psk_ = trackers.value()->front().data.psk;
    DavServer::Options options;
    options.pskHex = psk_;
    // release() hands the server to the raw static pointer, and TearDownTestSuite() deletes it. If
    // there is no server the pointer is null, which SetUp() takes as the sign to skip.
    server_ = DavServer::start(options, &whyNot_).release();
}

// Deleting null does nothing, so this also works after a set-up that stopped halfway. The pointers
// go back to null so that the next suite does not find deleted servers.
void ServicePeersSuite::TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete standIn_;
    standIn_ = nullptr;
}

void ServicePeersSuite::SetUp() {
    if (!server_ || !standIn_) GTEST_SKIP() << whyNot_;
    std::error_code ec;
    // With the error code the call does not throw, and a folder that does not exist is no error.
    std::filesystem::remove_all(server_->diskPath("/personal"), ec);
    // Clearing comes first, so that the tokens and the device list set below are what the test
    // starts with.
    standIn_->control("clear", Json::Value(Json::objectValue));
    standIn_->setTokens("access-A", "refresh-A");
    setDevices(true);
    trackerManager = Music::TrackerManager::createPtr(makeAPI(), nullptr);
    // Its queries stay in our own network; no need to wait long for them.
    trackerManager->getMDNSResolver()->setTimeout(std::chrono::milliseconds(200));
}

void ServicePeersSuite::TearDown() {
    // All devices are told to end before the first wait, so they wind down side by side. The
    // references are dropped only after the waits.
    for (const auto& device : devices) device->terminate();
    for (const auto& device : devices) waitFor([&] { return servicesInvalid(device); });
    devices.clear();
}

bool servicesInvalid(const std::shared_ptr<Music::KorvexMusicDevice>& device) {
    if (device->getRefreshService()->getState() != Music::Service::STATE_INVALID) return false;
    if (device->getSyncService()->getState() != Music::Service::STATE_INVALID) return false;
    return true;
}

std::shared_ptr<Site::API> ServicePeersSuite::makeAPI() {
    return testsupport::site::standInAPI(*standIn_, "access-A", "refresh-A");
}

// With the watch the list is W1 then T1, without it T1 alone. The new list replaces the old one.
void ServicePeersSuite::setDevices(bool withWatch, const std::string& address) {
    Json::Value devices(Json::arrayValue);
    if (withWatch) {
        Json::Value watch;
        watch["id"] = "W1";
        watch["deviceVersion"] = "Vela";
        watch["wireId"] = "AABBCCDDEEFF";
        watch["ipv4addr"] = address;
        watch["ssid"] = "home";
        watch["features"].append("MUSIC");
        devices.append(watch);
    }
    Json::Value tracker;
    tracker["id"] = "T1";
    tracker["deviceVersion"] = "Band";
    tracker["features"].append("STEPS");
    devices.append(tracker);
    standIn_->control("devices", devices);
}

std::vector<std::string> ServicePeersSuite::bookingsSince(Json::ArrayIndex skip) {
    std::vector<std::string> bookings;
    const Json::Value requests = siteRequests();
    // A log no longer than SKIP gives an empty result.
    for (Json::ArrayIndex i = skip; i < requests.size(); ++i) {
        const Json::Value& r = requests[i];
        const std::string target = r["target"].asString();
        // rfind() from position 0 can match only at the start, so this is a prefix test.
        if (r["method"].asString() != "POST" || target.rfind("/oktu/", 0) != 0) continue;
        Json::Value body;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(r["body"].asString());
        if (!Json::parseFromStream(builder, in, &body, &errors)) {
            // Kept as an entry of its own, so a broken booking makes a comparison fail instead of
            // vanishing.
            bookings.push_back("unreadable");
            continue;
        }
        // A body with reservedBytes 66 and numEntities 3 becomes "66/3". A field that is absent
        // reads as 0.
        bookings.push_back(std::to_string(body["reservedBytes"].asUInt64()) + "/" +
                           std::to_string(body["numEntities"].asUInt64()));
    }
    return bookings;
}

void ServicePeersSuite::silenceDeviceList() {
    // Taken before the fault is set, so that device list requests from earlier do not satisfy
    // waitForDeviceListRequest().
    silencedAt_ = siteRequests().size();
    Json::Value fault;
    fault["path"] = "/1/user/-/devices.json";
    fault["kind"] = "silent";
    standIn_->fault(fault);
}

void ServicePeersSuite::waitForDeviceListRequest() {
    ASSERT_TRUE(waitFor([&] {
        const Json::Value requests = siteRequests();
        for (Json::ArrayIndex i = silencedAt_; i < requests.size(); ++i)
            if (requests[i]["target"].asString() == "/1/user/-/devices.json") return true;
        return false;
    }));
}

std::shared_ptr<Music::KorvexMusicDevice> ServicePeersSuite::makeDevice(const std::string& url,
                                                                        const std::string& key) {
    Music::MusicSessionParams params;
    params.nativeAPI = KXWebDavAPI::createPtr();
    params.trackerManager = trackerManager;
    params.connectionParams = WebDav::ConnectionParams{url.empty() ? server_->httpsURL() : url, key, true};
    auto device = Music::KorvexMusicDevice::createPtr(params);
    // Recorded here because TearDown() ends only the devices in this list.
    devices.push_back(device);
    return device;
}

std::shared_ptr<const Music::RefreshServiceResult> ServicePeersSuite::refresh(
    const std::shared_ptr<Music::KorvexMusicDevice>& device) {
    // Each run starts after the worker went idle, so it reads the tracker
    // and the watch afresh instead of reusing the last run's picture.
    for (int i = 0; i < 6000 && !device->isWorkerIdle(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto service = device->getRefreshService();
    // Null means that the run was refused, not that it failed; a failed run has a result that says
    // so.
    if (!service->reloadPlaylists()) return nullptr;
    return waitForResult(service);
}

}  // namespace enginetest
