#pragma once
// The peers of the services' tests, shared by a suite: the web API stand-in
// (trackers, keys and storage) and the real WebDAV server behind TLS with
// the pre-shared key the stand-in hands out for the watch "W1". Each test
// gets an empty "/personal", the stand-in's default devices, no faults, a
// fresh tracker manager and a device over the server's TLS port.

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "common/ClientCommon/Music/Engine/KorvexMusicDevice.h"
#include "common/ClientCommon/Music/Engine/TrackerManager.h"
#include "common/ClientCommon/Site/API.h"
#include "tests/common/ClientCommon/Music/Engine/ServiceTestSupport.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/site/SiteStandIn.h"

namespace enginetest {

class ServicePeersSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A web API client of the stand-in.
    static std::shared_ptr<Site::API> makeAPI();
    // The stand-in's device list with or without the music watch W1 (at ADDRESS).
    static void setDevices(bool withWatch, const std::string& address = "127.0.0.1");
    // The stand-in's requests so far, and the storage bookings among those
    // after the first SKIP ("reservedBytes/numEntities" each).
    static Json::Value siteRequests() { return standIn_->requests(); }
    static std::vector<std::string> bookingsSince(Json::ArrayIndex skip);
    // Makes the stand-in's next device list request go unanswered.
    void silenceDeviceList();
    // Waits until the silenced request has reached the stand-in.
    void waitForDeviceListRequest();

    // A device of the session: URL given, key from the tracker unless KEY is set.
    std::shared_ptr<Music::KorvexMusicDevice> makeDevice(const std::string& url = "", const std::string& key = "");
    // Starts a refresh of DEVICE and waits for its end; the run's result.
    std::shared_ptr<const Music::RefreshServiceResult> refresh(const std::shared_ptr<Music::KorvexMusicDevice>& device);

    static testsupport::dav::DavServer& server() { return *server_; }
    static testsupport::site::SiteStandIn& standIn() { return *standIn_; }
    static const std::string& watchKey() { return psk_; }

    std::shared_ptr<Music::TrackerManager> trackerManager;
    std::vector<std::shared_ptr<Music::KorvexMusicDevice>> devices;

private:
    static inline testsupport::site::SiteStandIn* standIn_ = nullptr;
    static inline testsupport::dav::DavServer* server_ = nullptr;
    static inline std::string psk_;
    static inline std::string whyNot_;
    Json::ArrayIndex silencedAt_ = 0;
};

// Whether both services of DEVICE were invalidated (its tear-down ran).
bool servicesInvalid(const std::shared_ptr<Music::KorvexMusicDevice>& device);

// Waits until SERVICE is idle with a result, or invalid; the result.
template <class ServicePtr>
auto waitForResult(const ServicePtr& service) {
    waitFor([&] {
        const auto state = service->getState();
        return (state == Music::Service::STATE_IDLE && service->getLastResult()) ||
               state == Music::Service::STATE_INVALID;
    });
    return service->getLastResult();
}

}  // namespace enginetest
