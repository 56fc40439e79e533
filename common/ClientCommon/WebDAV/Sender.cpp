/*
 * Turns each public operation into a request record, sends it through the connection's native
 * transport and maps the outcome to a value or an error. The perform methods pass the sender's
 * virtual default settings to their doPerform counterparts, which all go through sendRequest. That
 * method takes the send lock, gates heartbeats and close requests, runs the attempt loop in
 * doSendRequest and then updates the unanswered mark and the keep-alive state. The lock, the mark
 * and the terminated and initialised flags live in SharedData, so senders built on the same data
 * affect one another, while the keep-alive flag and the heartbeat loop belong to one sender.
 */
#include "common/ClientCommon/WebDAV/Sender.h"

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "common/ClientCommon/WebDAV/Requests.h"

namespace WebDav {

namespace {

const char* const kHeartbeatPath = "/personal";
constexpr auto kPauseAfterCancel = std::chrono::milliseconds(500);

// Plain mode leaves the headers untouched. A timeout of 20 in either keep-alive mode gives
// "Keep-Alive: timeout=20".
void setModeHeaders(std::map<std::string, std::string>& headers, const Connection::RequestSettings& settings) {
    switch (settings.mode) {
        case Connection::RequestSettings::MODE_KEEP_ALIVE:
        case Connection::RequestSettings::MODE_HEARTBEAT:
            headers["Connection"] = "keep-alive";
            headers["Keep-Alive"] = "timeout=" + std::to_string(static_cast<int>(settings.keepAliveTimeout));
            break;
        case Connection::RequestSettings::MODE_CLOSE: headers["Connection"] = "close"; break;
        default: break;
    }
}

bool isKeepAliveMode(int32_t mode) {
    return mode == Connection::RequestSettings::MODE_KEEP_ALIVE || mode == Connection::RequestSettings::MODE_HEARTBEAT;
}

// Moves the error into a result of another value type. The result must hold an error, since the
// pointer is dereferenced unchecked.
template <class T>
Result<T> errorOf(const Result<Response>& result) {
    return *result.error();
}

// What a request record asks of the watch, as a person reads a failure.
Error::Request kindOf(const PropFindRequest&) { return Error::Request::LISTING; }
// The overload is picked at compile time from the record's type, so a new record type sent through
// sendRequest needs one here too.
Error::Request kindOf(const GetRequest&) { return Error::Request::READ; }
Error::Request kindOf(const HeadRequest&) { return Error::Request::CHECK; }
Error::Request kindOf(const SimplePutRequest&) { return Error::Request::WRITE; }
Error::Request kindOf(const StreamedPutRequest&) { return Error::Request::WRITE; }
Error::Request kindOf(const MakeCollectionRequest&) { return Error::Request::NEW_FOLDER; }
Error::Request kindOf(const DeleteRequest&) { return Error::Request::DELETION; }

}  // namespace

// --- helpers shared with the connection ---------------------------------

KX::SimpleResult<Error> Connection::SharedData::checkTermination() {
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    if (terminated) return Error(Error::CONNECTION_ERROR);
    return {};
}

// Termination is checked first, so a terminated connection cancels without asking the caller's
// callback. An empty callback means the request carries on.
KX::CancellationResult Connection::Helper::cancellationCallbackProxy(const CancellationCallback& callback,
                                                                     SharedData& sharedData) {
    if (sharedData.checkTermination().isError()) return KX::CANCEL;
    return callback ? callback() : KX::CONTINUE;
}

// Follows the same order as the cancellation proxy, and passes on the byte count only while the
// connection is alive.
KX::CancellationResult Connection::Helper::sendingCallbackProxy(const SendingCallback& callback, SharedData& sharedData,
                                                                unsigned long count) {
    if (sharedData.checkTermination().isError()) return KX::CANCEL;
    return callback ? callback(count) : KX::CONTINUE;
}

// --- BasicSender -------------------------------------------------------------

Connection::BasicSender::BasicSender(std::shared_ptr<SharedData> sharedData)
    : sharedData(std::move(sharedData)), heartbeatLoop_(HeartbeatLoop::createPtr()) {}

Connection::BasicSender::~BasicSender() { heartbeatLoop_->terminate(); }

// The values are mode, keep-alive seconds and attempts. Because the method is virtual, an override
// changes how all the perform methods below send, without touching them.
Connection::RequestSettings Connection::BasicSender::getDefaultRequestSettings() const {
    return RequestSettings{RequestSettings::MODE_PLAIN, 20, 3};
}

KX::Result<std::vector<PropertySet>, Error> Connection::BasicSender::performPropFindRequest(
    const Path& path, const uint8_t& depth, const uint32_t& flags, const CancellationCallback& cancel) {
    return doPerformPropFindRequest(path, depth, flags, cancel, getDefaultRequestSettings());
}

Result<Bytes> Connection::BasicSender::performGetRequest(const Path& path, const CancellationCallback& cancel) {
    return doPerformGetRequest(path, cancel, getDefaultRequestSettings());
}

Result<bool> Connection::BasicSender::performHeadRequest(const Path& path, const CancellationCallback& cancel) {
    return doPerformHeadRequest(path, cancel, getDefaultRequestSettings());
}

Result<> Connection::BasicSender::performPutRequest(const Path& path, const Bytes& body,
                                                    const CancellationCallback& cancel) {
    return doPerformPutRequest(path, body, cancel, getDefaultRequestSettings());
}

Result<uint64_t> Connection::BasicSender::performPutRequest(const Path& path,
                                                            const std::shared_ptr<KX::InputStream>& stream,
                                                            const SendingCallback& sending) {
    return doPerformPutRequest(path, stream, sending, getDefaultRequestSettings());
}

Result<> Connection::BasicSender::performMakeCollectionRequest(const Path& path, const CancellationCallback& cancel) {
    return doPerformMakeCollectionRequest(path, cancel, getDefaultRequestSettings());
}

Result<> Connection::BasicSender::performDeleteRequest(const Path& path, const CancellationCallback& cancel) {
    return doPerformDeleteRequest(path, cancel, getDefaultRequestSettings());
}

template <class R>
R Connection::BasicSender::makeRequest(const Path& path, const CancellationCallback& cancel) const {
    R request(sharedData->params.connectionString, path.toString());
    SharedData* data = sharedData.get();
    // The lambda holds the caller's callback by reference and the shared data by raw pointer. The
    // record must therefore not outlive the calling operation; that holds because sending is
    // synchronous and the sender keeps the shared data alive.
    request.callback = [&cancel, data] { return Helper::cancellationCallbackProxy(cancel, *data); };
    return request;
}

Bytes Connection::BasicSender::makePropFindBody(uint32_t flags) {
    // The set gives the properties a fixed order whatever the flags. Flags 3 name seven
    // properties, five for files and two for quota; flags 0 leave an empty prop element.
    std::set<PropertyID::Code> codes;
    if (flags & QUOTA_PROPERTIES) codes.insert({PropertyID::QUOTA_AVAILABLE_BYTES, PropertyID::QUOTA_USED_BYTES});
    if (flags & FILE_PROPERTIES)
        codes.insert({PropertyID::RESOURCE_TYPE, PropertyID::CONTENT_LENGTH, PropertyID::CONTENT_TYPE,
                      PropertyID::CREATION_DATE, PropertyID::LAST_MODIFIED});
    std::string list = "<D:prop>";
    for (PropertyID::Code code : codes) list += "<D:" + PropertyID::nameForCode(code) + "/>";
    list += "</D:prop>";
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<D:propfind xmlns:D=\"DAV:\">" + list + "</D:propfind>";
    return Bytes(body.begin(), body.end());
}

KX::Result<std::vector<PropertySet>, Error> Connection::BasicSender::doPerformPropFindRequest(
    const Path& path, const uint8_t& depth, const uint32_t& flags, const CancellationCallback& cancel,
    const RequestSettings& settings) {
    auto request = makeRequest<PropFindRequest>(path, cancel);
    request.body = makePropFindBody(flags);
    request.headers["Depth"] = std::to_string(static_cast<int>(depth));
    request.headers["Content-Type"] = "application/xml; charset=UTF-8";
    const Result<Response> result = sendRequest(request, settings);
    if (result.isError()) return *result.error();
    // Parsing starts after sendRequest has released the send lock, so a long listing does not hold
    // up other requests, and a parse error leaves the keep-alive state alone.
    return sharedData->nativeAPI->parseProperties(request.url, result.value()->body);
}

Result<Bytes> Connection::BasicSender::doPerformGetRequest(const Path& path, const CancellationCallback& cancel,
                                                           const RequestSettings& settings) {
    auto request = makeRequest<GetRequest>(path, cancel);
    Result<Response> result = sendRequest(request, settings);
    if (result.isError()) return errorOf<Bytes>(result);
    return Bytes(result.value()->body);
}

// The value is true on success and never false: a missing resource comes back as the error
// NOT_FOUND, so callers must look at the error.
Result<bool> Connection::BasicSender::doPerformHeadRequest(const Path& path, const CancellationCallback& cancel,
                                                           const RequestSettings& settings) {
    auto request = makeRequest<HeadRequest>(path, cancel);
    const Result<Response> result = sendRequest(request, settings);
    if (result.isError()) return errorOf<bool>(result);
    return true;
}

Result<> Connection::BasicSender::doPerformPutRequest(const Path& path, const Bytes& body,
                                                      const CancellationCallback& cancel,
                                                      const RequestSettings& settings) {
    auto request = makeRequest<SimplePutRequest>(path, cancel);
    request.body = body;
    const Result<Response> result = sendRequest(request, settings);
    if (result.isError()) return *result.error();
    return {};
}

Result<uint64_t> Connection::BasicSender::doPerformPutRequest(const Path& path,
                                                              const std::shared_ptr<KX::InputStream>& stream,
                                                              const SendingCallback& sending,
                                                              const RequestSettings& settings) {
    StreamedPutRequest request(sharedData->params.connectionString, path.toString());
    SharedData* data = sharedData.get();
    // Built by hand rather than by makeRequest because this callback also takes the count of
    // bytes. The same lifetime rule applies to the captured reference.
    request.callback = [&sending, data](unsigned long count) {
        return Helper::sendingCallbackProxy(sending, *data, count);
    };
    request.stream = InputStreamProxy::createPtr(stream);
    // Without a stream proxy the upload ends before the send lock is taken, so neither the
    // keep-alive state nor the unanswered mark changes.
    if (!request.stream) return Error(Error::TRANSFER_ERROR);
    const Result<Response> result = sendRequest(request, settings);
    if (result.isError()) return errorOf<uint64_t>(result);
    // The count comes from the proxy, not from the response, and is given only when the upload
    // succeeded.
    return request.stream->bytesRead();
}

Result<> Connection::BasicSender::doPerformMakeCollectionRequest(const Path& path, const CancellationCallback& cancel,
                                                                 const RequestSettings& settings) {
    auto request = makeRequest<MakeCollectionRequest>(path, cancel);
    const Result<Response> result = sendRequest(request, settings);
    if (result.isError()) return *result.error();
    return {};
}

Result<> Connection::BasicSender::doPerformDeleteRequest(const Path& path, const CancellationCallback& cancel,
                                                         const RequestSettings& settings) {
    auto request = makeRequest<DeleteRequest>(path, cancel);
    const Result<Response> result = sendRequest(request, settings);
    if (result.isError()) return *result.error();
    return {};
}

template <class R>
Result<Response> Connection::BasicSender::sendRequest(R& request, const RequestSettings& settings) {
    std::lock_guard<std::recursive_mutex> lock(sharedData->sendMutex);
    const bool connectionUpkeep =
        settings.mode == RequestSettings::MODE_HEARTBEAT || settings.mode == RequestSettings::MODE_CLOSE;
    // Tested under the send lock, so a heartbeat that waited behind a failing request sees the
    // state that request left. A refused request returns CANCELLED without reaching the transport
    // or the bookkeeping below.
    if (connectionUpkeep &&
        (sharedData->unanswered || (settings.mode == RequestSettings::MODE_HEARTBEAT && !keepAliveActive_))) {
        stopHeartBeatLoop();
        return Error(Error::CANCELLED);
    }
    Result<Response> result = doSendRequest(request, settings);
    noteAnswer(result);
    updateKeepAlive(result, settings);
    return result;
}

// The no-answer case comes first because it is itself a CONNECTION_ERROR. Other connection errors,
// communication errors and cancellations leave the mark as it was; a success or a 404 clears it.
void Connection::BasicSender::noteAnswer(const Result<Response>& result) {
    if (result.isError() && result.error()->isNoAnswer())
        sharedData->unanswered = true;
    else if (!result.isError(Error::CONNECTION_ERROR) && !result.isError(Error::COMMUNICATION_ERROR) &&
             !result.isError(Error::CANCELLED))
        sharedData->unanswered = false;
}

KX::SimpleResult<Error> Connection::BasicSender::ensureInitialised() {
    {
        std::lock_guard<std::recursive_mutex> lock(sharedData->dataMutex);
        if (sharedData->terminated) return Error(Error::CONNECTION_ERROR);
        if (sharedData->initialised) return {};
    }
    // Runs without the data lock, so termination checks on other threads are not blocked
    // meanwhile. The send lock held by sendRequest keeps two requests from initialising at once.
    const KX::SimpleResult<Error> init = sharedData->nativeAPI->init();
    std::lock_guard<std::recursive_mutex> lock(sharedData->dataMutex);
    if (init.isError()) {
        // A failed initialisation is final: the connection counts as terminated, and later
        // requests end here with CONNECTION_ERROR.
        sharedData->terminated = true;
        return Error(Error::CONNECTION_ERROR);
    }
    // The connection may have been terminated while the lock was free, so the flag is read again
    // before initialised is set.
    if (sharedData->terminated) return Error(Error::CONNECTION_ERROR);
    sharedData->initialised = true;
    return {};
}

template <class R>
Result<Response> Connection::BasicSender::doSendRequest(R& request, const RequestSettings& settings) {
    // This value is returned only if the settings allow zero attempts.
    Result<Response> last = Error(Error::GENERAL_ERROR);
    // Whether every attempt so far went without an answer.
    bool unanswered = true;
    for (uint64_t attempt = 0; attempt < settings.attempts;) {
        // Checked before each attempt, so a connection terminated between two attempts is not
        // tried again.
        if (const auto ready = ensureInitialised(); ready.isError()) return *ready.error();
        request.psk = sharedData->params.psk;
        // The same record serves every attempt, so its headers are set once. An empty path ends as
        // NOT_FOUND with nothing sent.
        if (attempt == 0) {
            if (request.path.empty()) return Error(Error::NOT_FOUND);
            setModeHeaders(request.headers, settings);
        }
        // Validation follows the key and the headers, so it sees the record as it will be sent.
        if (const auto valid = request.validate(); valid.isError()) return *valid.error();
        last = sharedData->nativeAPI->performRequest(request);
        // Must come before the retry test below: it turns a 503 into the CONNECTION_ERROR that
        // earns another attempt.
        handleRequestResult(last, kindOf(request));
        // One attempt that ends otherwise clears this for good. No answer, then 503, then no
        // answer leaves it false, so the caller gets a plain CONNECTION_ERROR and noteAnswer does
        // not set the mark.
        unanswered = unanswered && last.isError() && last.error()->isNoAnswer();
        ++attempt;
        if (last.isError(Error::CONNECTION_ERROR)) continue;
        if (last.isError(Error::CANCELLED) && !request.psk.empty()) {
            sharedData->nativeAPI->closeActiveSockets();
            std::this_thread::sleep_for(kPauseAfterCancel);
        }
        break;
    }
    // The watch stopped answering only when no attempt got an answer.
    if (last.isError() && last.error()->isNoAnswer() && !unanswered) return Error(Error::CONNECTION_ERROR);
    return evaluate(last);
}

void Connection::BasicSender::handleRequestResult(Result<Response>& result, Error::Request request) const {
    if (result.isError()) return;
    const uint16_t status = result.value()->status;
    // A 507 stays a response here so that it is not retried and evaluate can map it.
    if (status >= 500 && status != 507) result = Error::serverError(status, request);
}

// Errors pass through with their cause and request kind intact; only real responses are mapped by
// status.
Result<Response> Connection::BasicSender::evaluate(const Result<Response>& last) {
    if (last.isError()) return last;
    const uint16_t status = last.value()->status;
    if (status >= 200 && status <= 299) return last;
    if (status == 404) return Error(Error::NOT_FOUND);
    // Insufficient storage: the watch is full. Not a connection failure, so
    // the body is not sent again.
    if (status == 507) return Error(Error::OUT_OF_SPACE);
    return Error(Error::HTTP_STATUS_ERROR, status);
}

void Connection::BasicSender::updateKeepAlive(const Result<Response>& result, const RequestSettings& settings) {
    // A 404 or 507 is not a lost connection: the server answered, so keep-alive stays on.
    const bool connectionLost = result.isError(Error::COMMUNICATION_ERROR) || result.isError(Error::CONNECTION_ERROR);
    if (!isKeepAliveMode(settings.mode) || connectionLost) {
        keepAliveActive_ = false;
        stopHeartBeatLoop();
        return;
    }
    keepAliveActive_ = true;
    // The lock gives null when no shared pointer owns the sender; no heartbeat is armed then.
    auto self = std::static_pointer_cast<BasicSender>(weak_from_this().lock());
    if (!self) return;
    // Half the announced time, in milliseconds, so the heartbeat goes out before the timeout: 20
    // seconds give 10000. The division is on integers, so 5 seconds give 2000.
    const uint64_t delay = static_cast<uint64_t>(settings.keepAliveTimeout / 2) * 1000;
    // Each request in a keep-alive mode pushes the next heartbeat back. The captured pointer keeps
    // the sender alive for as long as the loop holds the action.
    heartbeatLoop_->restart([self] { self->performHeartbeatRequest(); }, delay);
}

// A heartbeat that gets an answer arms the next one through updateKeepAlive. With a single
// attempt, one connection error turns keep-alive off and ends the chain.
Result<> Connection::BasicSender::performHeartbeatRequest() {
    RequestSettings settings = getDefaultRequestSettings();
    settings.mode = RequestSettings::MODE_HEARTBEAT;
    settings.attempts = 1;
    HeadRequest request(sharedData->params.connectionString, kHeartbeatPath);
    const Result<Response> result = sendRequest(request, settings);
    if (result.isError()) return *result.error();
    return {};
}

void Connection::BasicSender::stopHeartBeatLoop() { heartbeatLoop_->stop(); }

// --- session senders ---------------------------------------------------------

Connection::RequestSettings Connection::SessionSender::getDefaultRequestSettings() const {
    return RequestSettings{RequestSettings::MODE_KEEP_ALIVE, 20, 3};
}

void Connection::SessionSender::sendCloseConnectionRequest() {
    if (!keepAliveActive()) return;
    RequestSettings settings = getDefaultRequestSettings();
    // Close mode makes updateKeepAlive clear the flag whatever the request's outcome, so a second
    // call after a sent one returns at once.
    settings.mode = RequestSettings::MODE_CLOSE;
    settings.attempts = 1;
    HeadRequest request(sharedData->params.connectionString, kHeartbeatPath);
    sendRequest(request, settings);
}

std::shared_ptr<Connection::DefaultSessionSender> Connection::DefaultSessionSender::createPtr(
    const std::shared_ptr<SharedData>& sharedData) {
    // Ownership by a shared pointer is what lets updateKeepAlive find the sender and arm
    // heartbeats.
    return std::make_shared<DefaultSessionSender>(sharedData);
}

std::shared_ptr<Connection::TransferSessionSender> Connection::TransferSessionSender::createPtr(
    const std::shared_ptr<SharedData>& sharedData) {
    // A transfer sender made from the same shared data as a default one shares its send lock and
    // unanswered mark, but has its own keep-alive flag and heartbeat loop.
    return std::make_shared<TransferSessionSender>(sharedData);
}

}  // namespace WebDav
