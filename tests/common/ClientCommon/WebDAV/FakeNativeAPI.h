#pragma once
// A scripted transport for the WebDAV client's tests: records every call and
// answers from an in-memory file tree, or from a test's own answer function.
// All instances made by createInstance() share one state (one server) but
// count their own init/reset/close calls.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ClientCommon/WebDAV/NativeAPI.h"

namespace webdavtest {

struct Call {
    int instance = 0;
    std::string method;  // PROPFIND GET HEAD PUT MKCOL DELETE
    std::string url, path, psk;
    std::map<std::string, std::string> headers;
    std::string body;
};

struct FakeState {
    std::recursive_mutex mutex;
    std::vector<Call> calls;
    std::vector<std::string> events;  // "init#1", "reset#1", "close#2", "PUT /a#1" ...
    bool failInit = false;
    // When set, answers every request in place of the file tree.
    std::function<WebDav::Result<WebDav::Response>(const Call&)> answer;
    // Entries of PROPFIND answers, by the path asked for, in place of the tree.
    std::map<std::string, std::vector<WebDav::PropertySet>> listings;
    // The file tree: path to content; folders map to nullopt-like marker.
    std::map<std::string, std::string> files;
    std::map<std::string, bool> folders{{"/", true}};
    // Status every PUT gets (0: the tree decides).
    uint16_t putStatus = 0;
    // Called during a transfer with the poll count; the transfer polls the
    // record's callback this many times.
    int pollsPerTransfer = 1;

    // These take the mutex: a sender's heartbeat records its calls on a
    // thread of its own.
    std::vector<Call> allCalls();
    void clearCalls();
    std::vector<Call> callsOf(const std::string& method);
    int count(const std::string& event);
};

class FakeNativeAPI : public WebDav::NativeAPI {
public:
    explicit FakeNativeAPI(std::shared_ptr<FakeState> state, int instance = 0)
        : state_(std::move(state)), instance_(instance) {}

    KX::SimpleResult<WebDav::Error> init() override;
    void reset() override;
    WebDav::Result<WebDav::Response> performRequest(const WebDav::PropFindRequest& request) override;
    WebDav::Result<WebDav::Response> performRequest(const WebDav::GetRequest& request) override;
    WebDav::Result<WebDav::Response> performRequest(const WebDav::HeadRequest& request) override;
    WebDav::Result<WebDav::Response> performRequest(const WebDav::SimplePutRequest& request) override;
    WebDav::Result<WebDav::Response> performRequest(const WebDav::StreamedPutRequest& request) override;
    WebDav::Result<WebDav::Response> performRequest(const WebDav::MakeCollectionRequest& request) override;
    WebDav::Result<WebDav::Response> performRequest(const WebDav::DeleteRequest& request) override;
    KX::Result<std::vector<WebDav::PropertySet>, WebDav::Error> parseProperties(const std::string& connectionString,
                                                                                const WebDav::Bytes& body) override;
    void closeActiveSockets() override;
    std::shared_ptr<WebDav::NativeAPI> createInstance() const override;

    bool initialised() const { return initialised_; }

private:
    Call record(const std::string& method, const WebDav::Request& request, const std::string& body);
    WebDav::Result<WebDav::Response> answer(const Call& call);
    WebDav::Result<WebDav::Response> treeAnswer(const Call& call);

    std::shared_ptr<FakeState> state_;
    int instance_;
    bool initialised_ = false;
    mutable int nextInstance_ = 1;
};

// Entries for listings.
WebDav::PropertySet folderEntry(const std::string& path);
WebDav::PropertySet fileEntry(const std::string& path, int64_t length = 0);

}  // namespace webdavtest
