#pragma once
// What the tests of a music context against live peers share: the WebDAV
// server as the watch (Apache behind stunnel, TLS with the pre-shared key),
// the web API stand-in, the sign-in as the client window makes it, and the
// stand-in's held answer to the next booking of watch storage (a run then
// waits at the upload that asked for it until releaseBooking()).
//
// The program must run in a network namespace of its own (link
// velmora_testsupport_netns): startPeers() refuses otherwise.

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "common/ClientCommon/Site/OktuService.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"
#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "platform/base/EventLoop.h"
#include "tests/support/dav/DavServerSuite.h"
#include "tests/support/netns/OwnNetwork.h"
#include "tests/support/site/SiteStandIn.h"

namespace musiclive {

class LiveWatchSuite : public testsupport::dav::DavServerSuite {
protected:
    // The HTTP client, the WebDAV server and the stand-in; false (whyNot_ says why) when they cannot run.
    static bool startPeers() {
        if (!testsupport::netns::inOwnNetwork(&whyNot_)) return false;
        KXHTTPClientInitGlobal();
        DavServerSuite::SetUpTestSuite();
        site_ = new testsupport::site::SiteStandIn;
        return site_->start(&whyNot_);
    }
    static void stopPeers() {
        delete site_;
        site_ = nullptr;
        DavServerSuite::TearDownTestSuite();
    }
    static bool peersRunning() { return site_ && site_->port() != 0; }

    // LIMIT only bounds a failing wait.
    static bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::minutes(3)) {
        return platform::EventLoop::main().runUntil(done, limit);
    }

    // As the window's sign-in: the tokens, the account's first music watch, the login of USER.
    static void signIn(KXMusicContext& context, const Site::OAuth& tokens, const Site::UserInfo& user = {}) {
        const auto keeper = KXMusicContext::signInTokens(tokens);
        auto trackers = std::async(std::launch::async, [&context, keeper] { return context.getTrackers(keeper); });
        ASSERT_TRUE(runUntil([&] { return trackers.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const auto found = trackers.get();
        ASSERT_FALSE(found.isError());
        ASSERT_FALSE(found.value()->empty());
        ASSERT_TRUE(context.loginManager().logInWithCredentials(keeper->currentTokens(), found.value()->front(), user));
    }

    static void holdNextBooking() {
        Json::Value held;
        held["path"] = std::string("/oktu/v1/") + Site::OktuService::EKCBCHJD_VOJLX_ID;
        held["kind"] = "held";
        held["times"] = 1;
        site_->fault(held);
    }
    static void releaseBooking() { site_->control("release", Json::Value(Json::objectValue)); }
    // Waits until the web service has been asked for the held booking (a
    // release answers only the requests held so far).
    static void awaitBookingAsked() {
        const std::string path = std::string("/oktu/v1/") + Site::OktuService::EKCBCHJD_VOJLX_ID;
        ASSERT_TRUE(runUntil([&] {
            for (const auto& request : site_->requests())
                if (request["target"].asString().rfind(path, 0) == 0) return true;
            return false;
        }));
    }

    static inline testsupport::site::SiteStandIn* site_ = nullptr;
    static inline std::string whyNot_;
};

}  // namespace musiclive
