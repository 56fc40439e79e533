#pragma once
// What the tests that drive a music context against the WebDAV server and
// the web API stand-in share, beyond the peers themselves (LivePeers): the
// context's options and the settings that point at them, the window's
// sign-in with the stand-in's tokens, the context's closing after a test,
// and a booking of watch storage held back so that a sync waits at its
// upload. Main thread.

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "common/ClientCommon/Site/OktuService.h"
#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "platform/base/EventLoop.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"
#include "tests/desktop/Music/Sources/MusicLivePeers.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/site/SiteStandIn.h"
#include "tools/watch-music/SyncSetUp.h"

namespace musiclivetest {

// A context's options (for musictest::makeContext()) whose web API goes
// through SITE, trusting its CA.
inline KXMusicContext::Options contextOptions(const testsupport::site::SiteStandIn& site) {
    KXMusicContext::Options options;
    options.requestHandler =
        watchmusic::makeSiteRequestHandler(watchmusic::SiteAddress{"127.0.0.1", site.port()}, site.caFile());
    return options;
}

// As the window's sign-in: the tokens, the account's first watch, the login.
inline void signIn(const std::shared_ptr<KXMusicContext>& context, const std::string& access,
                   const std::string& refresh) {
    const auto keeper = KXMusicContext::signInTokens(Site::OAuth(access, refresh));
    auto trackers = std::async(std::launch::async, [context, keeper] { return context->getTrackers(keeper); });
    ASSERT_TRUE(platform::EventLoop::main().runUntil(
        [&] { return trackers.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::minutes(3)));
    const auto found = trackers.get();
    ASSERT_FALSE(found.isError());
    ASSERT_FALSE(found.value()->empty());
    ASSERT_TRUE(context->loginManager().logInWithCredentials(keeper->currentTokens(), found.value()->front(), {}));
}

// A test's context put down: its pending writes done, the watch unbound,
// the main loop's posted work run, then the context gone. Nothing when null.
inline void closeContext(std::shared_ptr<KXMusicContext>& context) {
    if (!context) return;
    context->waitForPendingWrites();
    context->deviceManager().unbind();
    platform::EventLoop::main().drain();
    context.reset();
}

// The music folder MUSIC alone (no library search), and the watch SERVER
// over TLS with its key.
inline void pointAt(KXMusicSettings& settings, const std::string& music, const testsupport::dav::DavServer& server) {
    settings.setMusicFolders({music});
    settings.setSearchITunes(false);
    settings.setConnectionString(server.httpsURL());
    settings.setPSK(server.pskHex());
    settings.setUseTLS(true);
}

// The stand-in holds its answer to the next booking of storage until
// releaseBooking(): the run waits at the upload that asked for it.
inline void holdNextBooking(testsupport::site::SiteStandIn& site) {
    Json::Value held;
    held["path"] = std::string("/oktu/v1/") + Site::OktuService::EKCBCHJD_VOJLX_ID;
    held["kind"] = "held";
    held["times"] = 1;
    site.fault(held);
}
// The stand-in refuses the next booking of storage for want of space.
inline void refuseNextBooking(testsupport::site::SiteStandIn& site) {
    Json::Value full;
    full["path"] = std::string("/oktu/v1/") + Site::OktuService::EKCBCHJD_VOJLX_ID;
    full["status"] = 400;
    full["body"] = R"({"error":{"errorCode":1011,"message":"not enough space"}})";
    full["times"] = 1;
    site.fault(full);
}
inline void releaseBooking(testsupport::site::SiteStandIn& site) {
    site.control("release", Json::Value(Json::objectValue));
}
// How many bookings of storage SITE has been asked for so far (a held one too).
inline size_t bookingsAsked(testsupport::site::SiteStandIn& site) {
    const std::string path = std::string("/oktu/v1/") + Site::OktuService::EKCBCHJD_VOJLX_ID;
    size_t asked = 0;
    for (const auto& request : site.requests()) asked += request["target"].asString().rfind(path, 0) == 0;
    return asked;
}
// Waits until SITE has been asked for the held booking: a release answers
// only the requests held so far.
inline void awaitBookingAsked(testsupport::site::SiteStandIn& site) {
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return bookingsAsked(site) > 0; }, std::chrono::minutes(3)));
}

}  // namespace musiclivetest
