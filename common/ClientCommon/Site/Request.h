#pragma once
// One web API request and its answer, as plain values copied freely.
//
// makeUrl() puts "https://", the environment's host and the path together as
// they are: the path is the caller's, already escaped. Nothing here throws
// beyond std::bad_alloc.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Site {

// Which web API host a request goes to. Any other value means production.
enum Environment : int {
    ENVIRONMENT_PRODUCTION = 0,
    ENVIRONMENT_QA1 = 1,
    ENVIRONMENT_QA2 = 2,
    ENVIRONMENT_QA3 = 3,
};

// The production host; the test hosts put "qa1", "qa2" or "qa3" right in front of it.
inline constexpr const char* WEB_API_HOST = "api.korvex.com";

// The host of ENVIRONMENT.
inline std::string hostForEnvironment(int environment) {
    switch (environment) {
        case ENVIRONMENT_QA1: return std::string("qa1") + WEB_API_HOST;
        case ENVIRONMENT_QA2: return std::string("qa2") + WEB_API_HOST;
        case ENVIRONMENT_QA3: return std::string("qa3") + WEB_API_HOST;
        default: return WEB_API_HOST;
    }
}

struct Request {
    enum Method : int { GET = 0, POST = 1 };

    int method = GET;  // no other value is sent
    int environment = ENVIRONMENT_PRODUCTION;
    std::string path;                            // absolute, with query, beginning with "/"
    std::map<std::string, std::string> headers;  // one value per name, byte-wise key order
    std::vector<uint8_t> body;                   // empty for GET

    std::string makeUrl() const { return "https://" + hostForEnvironment(environment) + path; }

    // Sets NAME to VALUE, replacing an earlier value; an empty NAME changes nothing.
    void addHeader(const std::string& name, const std::string& value) {
        if (!name.empty()) headers[name] = value;
    }
};

struct Response {
    uint16_t status = 0;
    std::vector<uint8_t> body;
};

}  // namespace Site
