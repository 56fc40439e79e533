/*
 * Plays the server for the WebDAV client's tests. Each performRequest overload turns its request
 * into a Call, logs it through record(), and hands it to answer(), which uses the test's own
 * function if there is one and treeAnswer() otherwise. treeAnswer() reads and changes the folders
 * and files kept in the shared state. Its PROPFIND bodies are short tagged texts, not XML, and
 * parseProperties() turns them back into entries, so the two must agree on the format. An instance
 * needs a successful init() before answer() gives anything but a connection error.
 */
#include "tests/common/ClientCommon/WebDAV/FakeNativeAPI.h"

#include <sstream>

namespace webdavtest {

using WebDav::Error;
using WebDav::Response;
using WebDav::Result;

// The copy is made under the lock, so a test can walk the result while another thread goes on
// recording.
std::vector<Call> FakeState::allCalls() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return calls;
}

// Empties the calls only. The events stay, so count() still sees what happened before.
void FakeState::clearCalls() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    calls.clear();
}

std::vector<Call> FakeState::callsOf(const std::string& method) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.method == method) out.push_back(c);
    return out;
}

// Compares the whole event text with its instance suffix, so "init#1" does not count an "init#11".
int FakeState::count(const std::string& event) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    int n = 0;
    for (const std::string& e : events)
        if (e == event) ++n;
    return n;
}

WebDav::PropertySet folderEntry(const std::string& path) {
    WebDav::PropertySet set;
    set.path = WebDav::Path(path);
    set.common.resourceType = WebDav::ResourceTypeProperty{{}, WebDav::ResourceType::COLLECTION};
    return set;
}

WebDav::PropertySet fileEntry(const std::string& path, int64_t length) {
    WebDav::PropertySet set;
    set.path = WebDav::Path(path);
    set.common.resourceType = WebDav::ResourceTypeProperty{{}, WebDav::ResourceType::OTHER};
    set.common.contentLength = WebDav::ContentLengthProperty{{}, length};
    return set;
}

// The event is logged before the failure is decided, so a failed init() counts as well. On failure
// initialised_ keeps its old value.
KX::SimpleResult<Error> FakeNativeAPI::init() {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    state_->events.push_back("init#" + std::to_string(instance_));
    if (state_->failInit) return Error(Error::GENERAL_ERROR);
    initialised_ = true;
    return {};
}

// From here on answer() refuses requests until init() succeeds again. The tree and the logs are
// left alone.
void FakeNativeAPI::reset() {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    state_->events.push_back("reset#" + std::to_string(instance_));
    initialised_ = false;
}

// Leaves only a trace in the events. The instance stays initialised and can go on answering.
void FakeNativeAPI::closeActiveSockets() {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    state_->events.push_back("close#" + std::to_string(instance_));
}

// The new instance shares the state but starts uninitialised, so it needs its own init(). Its
// number extends its creator's: instance 1 makes 11, then 12, and the first one made by 11 is 111.
// The counter is mutable because this method is const.
std::shared_ptr<WebDav::NativeAPI> FakeNativeAPI::createInstance() const {
    return std::make_shared<FakeNativeAPI>(state_, instance_ * 10 + nextInstance_++);
}

// Runs before the answer is worked out, so refused and failing requests are logged too. A PUT of
// /a by instance 1 becomes the event "PUT /a#1". The returned copy lets the caller go on without
// the lock.
Call FakeNativeAPI::record(const std::string& method, const WebDav::Request& request, const std::string& body) {
    Call call{instance_, method, request.url, request.path, request.psk, request.headers, body};
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    state_->calls.push_back(call);
    state_->events.push_back(method + " " + request.path + "#" + std::to_string(instance_));
    return call;
}

Result<Response> FakeNativeAPI::answer(const Call& call) {
    if (!initialised_) return Error(Error::CONNECTION_ERROR);
    std::function<Result<Response>(const Call&)> scripted;
    {
        // The function is copied under the lock but called after the lock is released, so a slow
        // scripted answer does not hold up other threads that record calls.
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        scripted = state_->answer;
    }
    // A scripted answer bypasses the tree entirely: a PUT answered with 201 here stores no file.
    if (scripted) return scripted(call);
    return treeAnswer(call);
}

// An in-memory server: folders and files, 404 for a missing path, 409 for a
// missing parent (as WebDAV servers answer), 405 for MKCOL of an existing one.
Result<Response> FakeNativeAPI::treeAnswer(const Call& call) {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    const WebDav::Path path(call.path);
    // The maps are searched with the text Path gives back, so tests must store their keys in that
    // same form.
    const std::string p = path.toString();
    const bool isFolder = state_->folders.count(p) > 0, isFile = state_->files.count(p) > 0;
    const bool parentExists = state_->folders.count(path.getParent().toString()) > 0;
    auto status = [](uint16_t s, std::string body = {}) {
        return Result<Response>(Response{s, WebDav::Bytes(body.begin(), body.end())});
    };
    if (call.method == "PROPFIND") {
        // A prepared listing wins even if the tree has no such path. The body carries only the
        // key, and parseProperties() fetches the entries later.
        if (state_->listings.count(p)) return status(207, "listing:" + p);
        if (!isFolder && !isFile) return status(404);
        // For /a asked with depth 1 the body is "tree:/a:1". A request without a Depth header
        // would make at() throw.
        return status(207, "tree:" + p + ":" + call.headers.at("Depth"));
    }
    if (call.method == "GET") return isFile ? status(200, state_->files[p]) : status(404);
    if (call.method == "HEAD") return isFile || isFolder ? status(200) : status(404);
    if (call.method == "PUT") {
        // A forced status leaves the tree unchanged, even when it is a success code.
        if (state_->putStatus) return status(state_->putStatus);
        if (!parentExists) return status(409);
        // Replaces the content of an existing file, and the answer is 201 in that case too.
        state_->files[p] = call.body;
        return status(201);
    }
    if (call.method == "MKCOL") {
        if (isFolder || isFile) return status(405);
        if (!parentExists) return status(409);
        state_->folders[p] = true;
        return status(201);
    }
    if (call.method == "DELETE") {
        if (!isFolder && !isFile) return status(404);
        // Removes the path and what lies below it. erase() returns the next iterator, which keeps
        // the loop valid after a removal.
        for (auto it = state_->files.begin(); it != state_->files.end();)
            it = (it->first == p || path.isParentOf(WebDav::Path(it->first))) ? state_->files.erase(it) : ++it;
        for (auto it = state_->folders.begin(); it != state_->folders.end();)
            it = (it->first == p || path.isParentOf(WebDav::Path(it->first))) ? state_->folders.erase(it) : ++it;
        return status(204);
    }
    return status(500);
}

Result<Response> FakeNativeAPI::performRequest(const WebDav::PropFindRequest& r) {
    const Call call = record("PROPFIND", r, std::string(r.body.begin(), r.body.end()));
    // The request is already logged at this point, so a cancelled PROPFIND still shows up among
    // the calls.
    if (r.callback && r.callback() == KX::CANCEL) return Error(Error::CANCELLED);
    return answer(call);
}

Result<Response> FakeNativeAPI::performRequest(const WebDav::GetRequest& r) {
    const Call call = record("GET", r, "");
    // Cancelling at any poll skips the answer. With pollsPerTransfer at 0 the callback is not
    // asked at all.
    for (int i = 0; i < state_->pollsPerTransfer; ++i)
        if (r.callback && r.callback() == KX::CANCEL) return Error(Error::CANCELLED);
    return answer(call);
}

Result<Response> FakeNativeAPI::performRequest(const WebDav::HeadRequest& r) { return answer(record("HEAD", r, "")); }

Result<Response> FakeNativeAPI::performRequest(const WebDav::SimplePutRequest& r) {
    const Call call = record("PUT", r, std::string(r.body.begin(), r.body.end()));
    // Cancelling comes before the answer, so the tree never receives the file.
    if (r.callback && r.callback() == KX::CANCEL) return Error(Error::CANCELLED);
    return answer(call);
}

// Reads the stream in small pieces, polling the sending callback after each.
Result<Response> FakeNativeAPI::performRequest(const WebDav::StreamedPutRequest& r) {
    std::string body;
    if (r.stream) {
        // Neither a stream that fails to open nor one that fails while reading leaves a recorded
        // PUT.
        if (!r.stream->open()) return Error(Error::TRANSFER_ERROR);
        // The size sets how often the callback is asked: a stream of 3000 bytes that fills each
        // read gives 30 polls.
        uint8_t buffer[100];
        for (;;) {
            const int64_t n = r.stream->read(buffer, sizeof buffer);
            if (n < 0) return Error(Error::TRANSFER_ERROR);
            if (n == 0) break;
            body.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
            if (r.callback && r.callback(r.stream->bytesRead()) == KX::CANCEL) {
                // Logs the part read so far, so a test can see how much had been taken when the
                // upload was cancelled.
                record("PUT", r, body);
                return Error(Error::CANCELLED);
            }
        }
    }
    // Recorded only now, unlike the other requests, because the Call has to hold the complete
    // body.
    return answer(record("PUT", r, body));
}

Result<Response> FakeNativeAPI::performRequest(const WebDav::MakeCollectionRequest& r) {
    return answer(record("MKCOL", r, ""));
}

Result<Response> FakeNativeAPI::performRequest(const WebDav::DeleteRequest& r) {
    return answer(record("DELETE", r, ""));
}

KX::Result<std::vector<WebDav::PropertySet>, Error> FakeNativeAPI::parseProperties(const std::string&,
                                                                                   const WebDav::Bytes& body) {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    const std::string text(body.begin(), body.end());
    // rfind() with position 0 tests for a prefix. The 8 characters of "listing:" are cut off,
    // leaving the key.
    if (text.rfind("listing:", 0) == 0) return state_->listings[text.substr(8)];
    if (text.rfind("tree:", 0) != 0) return Error(Error::HTTP_STATUS_ERROR);
    // The last colon separates the depth, so the path may contain colons itself: "tree:/a:b:1"
    // gives the path /a:b and the depth 1.
    const size_t colon = text.rfind(':');
    const WebDav::Path path(text.substr(5, colon - 5));
    const bool depthOne = text.substr(colon + 1) == "1";
    std::vector<WebDav::PropertySet> entries;
    // The folder itself comes first, then with depth 1 its direct subfolders and its direct files,
    // each group in the order of the map's keys.
    if (state_->folders.count(path.toString())) {
        entries.push_back(folderEntry(path.toString()));
        if (depthOne) {
            for (const auto& [folder, _] : state_->folders)
                if (path.isDirectParentOf(WebDav::Path(folder))) entries.push_back(folderEntry(folder));
            for (const auto& [file, content] : state_->files)
                if (path.isDirectParentOf(WebDav::Path(file)))
                    entries.push_back(fileEntry(file, static_cast<int64_t>(content.size())));
        }
    } else {
        // A path that is not a folder yields a single file entry, whatever the depth.
        entries.push_back(fileEntry(path.toString(), static_cast<int64_t>(state_->files[path.toString()].size())));
    }
    return entries;
}

}  // namespace webdavtest
