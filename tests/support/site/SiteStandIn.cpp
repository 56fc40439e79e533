/*
 * Runs the site-api tool as a child process behind a certificate made for the run, and steers it
 * over HTTPS. start() makes a certificate authority and a server certificate with openssl, spawns
 * the tool and waits for its port. connectToEntries() then redirects the web API's host names to
 * that port, and control() uses those entries and caFile_ to post test data. The setters are thin
 * wrappers that build the JSON for control(), so they need a started server.
 */
#include "tests/support/site/SiteStandIn.h"

#include "common/ClientCommon/Site/Request.h"
#include "platform/net/HttpTransfer.h"
#include "tests/support/TestEnvironment.h"

#include <json/reader.h>
#include <json/writer.h>

#include <chrono>
#include <thread>

namespace testsupport::site {

namespace {

constexpr const char* kOpenssl = "/usr/bin/openssl";

// Waits for the command to end; a failed spawn and a non-zero exit status both give false.
bool run(const std::vector<std::string>& args, const std::string& log) {
    auto child = testsupport::dav::ChildProcess::spawn(args, log);
    return child && child->wait() == 0;
}

std::vector<std::string> hosts() {
    std::vector<std::string> names;
    for (int environment = 0; environment <= 3; ++environment) names.push_back(Site::hostForEnvironment(environment));
    return names;
}

}  // namespace

SiteStandIn::~SiteStandIn() { stop(); }

void SiteStandIn::stop() {
    if (process_) process_->stop();
    process_.reset();
}

std::vector<std::string> SiteStandIn::connectToEntries() const {
    std::vector<std::string> entries;
    for (const auto& host : hosts()) entries.push_back(host + ":443:127.0.0.1:" + std::to_string(port_));
    return entries;
}

bool SiteStandIn::start(std::string* whyNot) {
    const auto fail = [whyNot](const std::string& reason) {
        if (whyNot) *whyNot = reason;
        return false;
    };
    dir_ = testsupport::makeTempDir("site");
    const std::string log = dir_ + "/openssl.log";
    caFile_ = dir_ + "/ca.pem";
    std::string names;
    // For hosts a and b this gives "DNS:a,DNS:b". The names go into subjectAltName because TLS
    // clients commonly ignore the common name.
    for (const auto& host : hosts()) names += (names.empty() ? "DNS:" : ",DNS:") + host;
    testsupport::writeFile(dir_ + "/server.ext",
                           "basicConstraints=CA:FALSE\nsubjectAltName=" + names + "\nextendedKeyUsage=serverAuth\n");
    // Shared by the authority's and the server's key. -nodes leaves the keys unencrypted, so
    // nothing asks for a passphrase.
    const std::vector<std::string> ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> ca{kOpenssl, "req", "-x509"};
    ca.insert(ca.end(), ec.begin(), ec.end());
    ca.insert(ca.end(),
              {"-keyout", dir_ + "/ca.key", "-out", caFile_, "-days", "2", "-subj", "/CN=Velmora Test CA", "-addext",
               "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    std::vector<std::string> csr{kOpenssl, "req"};
    csr.insert(csr.end(), ec.begin(), ec.end());
    csr.insert(csr.end(), {"-keyout", dir_ + "/server.key", "-out", dir_ + "/server.csr", "-subj",
                           std::string("/CN=") + Site::WEB_API_HOST});
    const std::vector<std::string> sign{kOpenssl,
                                        "x509",
                                        "-req",
                                        "-in",
                                        dir_ + "/server.csr",
                                        "-CA",
                                        caFile_,
                                        "-CAkey",
                                        dir_ + "/ca.key",
                                        "-CAcreateserial",
                                        "-out",
                                        dir_ + "/server.pem",
                                        "-days",
                                        "2",
                                        "-extfile",
                                        dir_ + "/server.ext"};
    // The order matters: signing reads the authority's certificate and key and the server's
    // request, which the first two commands write.
    if (!run(ca, log) || !run(csr, log) || !run(sign, log))
        return fail("openssl could not make the test certificates: " + testsupport::readFile(log));

    const std::string portFile = dir_ + "/port";
    process_ = testsupport::dav::ChildProcess::spawn(
        {testsupport::tool("site-api"), "--cert", dir_ + "/server.pem", "--key", dir_ + "/server.key", "--port-file",
         portFile, "--log", dir_ + "/requests.jsonl"},
        dir_ + "/site-api.out");
    if (!process_) return fail("site-api could not be started");
    // The tool reports its port through the file. An empty or absent text means not yet, so the
    // loop sleeps 25 ms, up to 200 times or about 5 seconds, and gives up early with the tool's
    // output if the process has ended.
    for (int i = 0; i < 200 && port_ == 0; ++i) {
        const std::string text = testsupport::readFile(portFile);
        if (!text.empty())
            port_ = std::atoi(text.c_str());
        else if (!process_->running())
            return fail("site-api ended: " + testsupport::readFile(dir_ + "/site-api.out"));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return port_ > 0 || fail("site-api did not come up: " + testsupport::readFile(dir_ + "/site-api.out"));
}

// Sends BODY as a JSON POST; a null BODY leaves the request's method and body at their defaults.
// An empty array is not null and is posted. The answer is null when the transfer did not complete
// or the reply was not JSON.
Json::Value SiteStandIn::control(const std::string& call, const Json::Value& body) {
    platform::net::HttpRequest request;
    request.url = std::string("https://") + Site::WEB_API_HOST + "/_control/" + call;
    request.connectTo = connectToEntries();
    request.tls.caFile = caFile_;
    request.direct = true;
    request.timeout = std::chrono::seconds(20);
    // Declared outside the branch because the request keeps only a pointer to it, which has to
    // stay valid through perform().
    std::vector<uint8_t> bytes;
    if (!body.isNull()) {
        Json::StreamWriterBuilder builder;
        const std::string text = Json::writeString(builder, body);
        bytes.assign(text.begin(), text.end());
        request.method = "POST";
        request.body = &bytes;
    }
    platform::net::HttpHandle handle;
    const auto response = handle.perform(request);
    Json::Value answer;
    if (!response.completed()) return answer;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const char* begin = reinterpret_cast<const char*>(response.body.data());
    // A failed parse may leave a partial value behind, so it is replaced with null.
    if (!reader->parse(begin, begin + response.body.size(), &answer, &errors)) answer = Json::Value();
    return answer;
}

void SiteStandIn::setTokens(const std::string& access, const std::string& refresh) {
    Json::Value pair;
    pair["access"] = access;
    pair["refresh"] = refresh;
    control("tokens", pair);
}

void SiteStandIn::setMusicWatch(const std::string& wireId, const std::string& address) {
    Json::Value watch;
    watch["id"] = wireId;
    watch["deviceVersion"] = "Vela";
    watch["wireId"] = wireId;
    watch["ipv4addr"] = address;
    // Appending to the missing member turns it into an array, giving "features": ["MUSIC"].
    watch["features"].append("MUSIC");
    // The call takes a list of devices, so the one watch is wrapped in an array.
    Json::Value devices(Json::arrayValue);
    devices.append(watch);
    control("devices", devices);
}

}  // namespace testsupport::site
