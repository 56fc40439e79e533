#include "tests/support/site/StandInClient.h"

#include "common/ClientCommon/Site/AuthenticationManager.h"

namespace testsupport::site {

KXSiteRequestHandler::Options standInOptions(const SiteStandIn& standIn, std::chrono::milliseconds timeout) {
    KXSiteRequestHandler::Options options;
    options.timeout = timeout;
    options.connectTo = standIn.connectToEntries();
    options.caFile = standIn.caFile();
    return options;
}

std::shared_ptr<Site::API> standInAPI(const SiteStandIn& standIn, const std::string& access, const std::string& refresh,
                                      int environment) {
    return Site::API::createPtr(environment, KXSiteRequestHandler::create(standInOptions(standIn)),
                                std::make_shared<Site::AuthenticationManager>(Site::OAuth(access, refresh)));
}

SiteStandIn* StandInSuite::standIn = nullptr;

void StandInSuite::startStandIn() {
    standIn = new SiteStandIn;
    std::string why;
    if (!standIn->start(&why)) {
        stopStandIn();
        FAIL() << why;
    }
}

void StandInSuite::stopStandIn() {
    delete standIn;
    standIn = nullptr;
}

void StandInSuite::resetStandIn(const std::string& access, const std::string& refresh) {
    standIn->control("clear", Json::Value(Json::objectValue));
    standIn->setTokens(access, refresh);
}

}  // namespace testsupport::site
