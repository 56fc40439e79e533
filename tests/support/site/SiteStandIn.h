#pragma once
// The web API stand-in (tools/site-api) for tests: a test certificate
// authority and a server certificate for the web API hosts made with the
// openssl command in a new sandbox folder, the stand-in started on a free
// loopback port, and the hooks a client needs to reach it: connect-to
// entries that send the web API hosts' port 443 to it, and the CA file to trust.
//
// Guarantees: nothing leaves loopback; the stand-in is a child process
// stopped by its id when the object goes (also when the test dies first).
// start() returns once the port accepts, or false with the reason. Use one
// object from one thread; control() may be called from any thread.

#include "tests/support/dav/DavServer.h"

#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

namespace testsupport::site {

class SiteStandIn {
public:
    SiteStandIn() = default;
    ~SiteStandIn();
    SiteStandIn(const SiteStandIn&) = delete;
    SiteStandIn& operator=(const SiteStandIn&) = delete;

    bool start(std::string* whyNot = nullptr);
    void stop();

    int port() const { return port_; }
    pid_t pid() const { return process_ ? process_->pid() : -1; }
    const std::string& caFile() const { return caFile_; }
    const std::string& folder() const { return dir_; }
    // "host:443:127.0.0.1:port" for the production and the three test hosts.
    std::vector<std::string> connectToEntries() const;

    // A control call ("tokens", "devices", "fault", "clear", "state",
    // "requests"); BODY null makes it a GET. The answer's JSON (null on failure).
    Json::Value control(const std::string& call, const Json::Value& body = Json::Value());
    // Shorthands.
    void setTokens(const std::string& access, const std::string& refresh);
    void fault(const Json::Value& fault) { control("fault", fault); }
    // The account owns one watch with music, WIREID (also its id), version
    // "Vela", at ADDRESS.
    void setMusicWatch(const std::string& wireId, const std::string& address = "127.0.0.1");
    Json::Value requests() { return control("requests"); }
    Json::Value state() { return control("state"); }

private:
    std::string dir_;
    std::string caFile_;
    int port_ = 0;
    std::unique_ptr<testsupport::dav::ChildProcess> process_;
};

}  // namespace testsupport::site
