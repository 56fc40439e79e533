#pragma once
// The client side of the web API stand-in (SiteStandIn.h) for tests: the
// transport's options that reach it, a web API client over the real transport
// signed in with given tokens, and a test suite base that shares one stand-in.
//
// Guarantees: the options send the web API hosts to the stand-in on loopback
// and trust only its test certificate authority. StandInSuite starts the
// stand-in once per test suite (a start that fails fails the suite and leaves
// standIn null) and stops it by its id after the suite; use it from the
// test's thread only.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "common/ClientCommon/Site/API.h"
#include "desktop/Music/Sources/Site/KXSiteRequestHandler.h"
#include "tests/support/site/SiteStandIn.h"

namespace testsupport::site {

// Transport options with STANDIN's connect-to entries and CA file.
KXSiteRequestHandler::Options standInOptions(const SiteStandIn& standIn,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A web API client for ENVIRONMENT over the real transport to STANDIN, signed
// in with ACCESS and REFRESH.
std::shared_ptr<Site::API> standInAPI(const SiteStandIn& standIn, const std::string& access, const std::string& refresh,
                                      int environment = 0);

class StandInSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startStandIn(); }
    static void TearDownTestSuite() { stopStandIn(); }

    static void startStandIn();
    static void stopStandIn();
    // Forgets what earlier tests left on the stand-in and gives it these tokens.
    static void resetStandIn(const std::string& access, const std::string& refresh);

    static SiteStandIn* standIn;
};

}  // namespace testsupport::site
