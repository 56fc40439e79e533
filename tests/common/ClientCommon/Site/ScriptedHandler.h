#pragma once
// A transport that answers from a script and records what was sent.

#include "common/ClientCommon/Site/RequestHandler.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sitetest {

inline Site::Response answer(uint16_t status, const std::string& body = "") {
    return Site::Response{status, std::vector<uint8_t>(body.begin(), body.end())};
}

inline std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class ScriptedHandler : public Site::RequestHandler {
public:
    using Step = std::function<Site::ResponseResult(const Site::Request&)>;

    // Answers the next scripted step; 599 once the script has run out.
    Site::ResponseResult perform(const Site::Request& request, const KX::CancellationCallback&) override {
        Step step;
        {
            std::lock_guard<std::mutex> lock(mutex);
            sent.push_back(request);
            if (steps.empty()) return Site::ResponseResult(answer(599));
            step = std::move(steps.front());
            steps.pop_front();
        }
        return step(request);  // outside the lock: overlapping calls stay visible
    }
    void then(uint16_t status, const std::string& body = "") {
        steps.push_back([=](const Site::Request&) { return Site::ResponseResult(answer(status, body)); });
    }
    void thenFail(Site::Error error) {
        steps.push_back([=](const Site::Request&) { return Site::ResponseResult::failure(error); });
    }

    std::mutex mutex;
    std::deque<Step> steps;
    std::vector<Site::Request> sent;
};

}  // namespace sitetest
