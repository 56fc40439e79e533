#include "desktop/VelmoraClient/ClientMenubarShared/ServerStatus/KXServerStatusChecker.h"

#include "common/ClientCommon/Util/JsonReader.h"
#include "common/Logging/KXLog.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string_view>

namespace {

// A JSON value read as a yes/no the way the service's answers have always
// been read: booleans as they are, numbers when not zero, texts beginning
// (after blanks) with y, Y, t, T or a digit 1-9; anything else is no.
bool truthOf(const Json::Value& value) {
    if (value.isBool()) return value.asBool();
    if (value.isIntegral()) return value.isUInt64() ? value.asUInt64() != 0 : value.asInt64() != 0;
    if (value.isDouble()) return value.asDouble() != 0.0;
    if (value.isString()) {
        for (char c : value.asString()) {
            if (std::isspace(static_cast<unsigned char>(c))) continue;
            return c == 'y' || c == 'Y' || c == 't' || c == 'T' || (c >= '1' && c <= '9');
        }
    }
    return false;
}

std::optional<std::string> nonEmptyText(const Json::Value& object, const char* name) {
    const Json::Value& value = object[name];
    if (!value.isString() || value.asString().empty()) return std::nullopt;
    return value.asString();
}

// The answer as a JSON object, or null when it is anything else.
Json::Value parseAnswer(const std::vector<uint8_t>& data) {
    if (data.empty()) return Json::nullValue;
    auto root = KX::readJson(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                             KXServerStatusChecker::kMaxAnswerLength);
    return root && root->isObject() ? std::move(root).value() : Json::Value(Json::nullValue);
}

// How much of an answer goes into the log.
constexpr size_t kLoggedAnswerLength = 4096;

std::string describe(const KXServerStatusChecker* checker) {
    char text[64];
    std::snprintf(text, sizeof text, "<KXServerStatusChecker: %p>", static_cast<const void*>(checker));
    return text;
}

}  // namespace

KXServerStatusChecker::KXServerStatusChecker(KXServerStatusCheckerProtocol* delegate) : delegate_(delegate) {}

KXServerStatusChecker::~KXServerStatusChecker() { cancel(); }

void KXServerStatusChecker::checkServerReachability(const std::string& url) {
    if (uploader_ || state_ != StateIdle) {
        KXLogWarning("%s: Reachability for server already checking. Ignore.", describe(this).c_str());
        return;
    }
    reset();
    currentURL_ = url;
    KXLogExtended("%s: Sending status request to %s", describe(this).c_str(),
                  KXURLConnection::loggableURL(url).c_str());
    KXURLRequest request;
    request.url = url;
    request.method = "GET";
    request.timeoutInterval = timeoutInterval_;
    request.maxBodyLength = kMaxAnswerLength;
    state_ = StateChecking;
    uploader_ = KXURLConnection::create(request, this);
}

void KXServerStatusChecker::cancel() {
    if (state_ != StateChecking) return;
    if (uploader_) uploader_->cancel();
    uploader_.reset();
    state_ = StateIdle;
}

void KXServerStatusChecker::reset() {
    detailedErrorMessage_.reset();
    updateTextMessage_.reset();
}

KXServerStatusErrorType KXServerStatusChecker::getErrorTypeFromError(const platform::Error* error) {
    if (!error || error->domain != KXURLErrorDomain || error->code == KXURLErrorUnknown)
        return KXServerStatusErrorTypeGeneric;
    switch (error->code) {
        case KXURLErrorBadURL:
        case KXURLErrorTimedOut:
        case KXURLErrorSecureConnectionFailed:
        case KXURLErrorNotConnectedToInternet:
        case KXURLErrorCannotLoadFromNetwork: return KXServerStatusErrorTypeNetwork;
        default: return KXServerStatusErrorTypeRequest;
    }
}

void KXServerStatusChecker::connectionDidFinishLoadingDataWithResponseToRequest(KXURLConnection&,
                                                                                const std::vector<uint8_t>& data,
                                                                                const KXURLResponse&,
                                                                                const KXURLRequest&) {
    uploader_.reset();
    state_ = StateIdle;
    const std::string body(data.begin(), data.begin() + std::min(data.size(), kLoggedAnswerLength));
    KXLogExtended("%s: Received response from server:\n\n%s", describe(this).c_str(), body.c_str());
    // The HTTP status code is not looked at: the body alone decides.
    const Json::Value answer = parseAnswer(data);
    bool supported = false;
    if (answer.isObject()) {
        supported = truthOf(answer["supported"]);
        // Only an answer that gives a verdict may carry the message that
        // declares this client unsupported; a stray "message" in a
        // malformed answer must not end the program.
        if (answer.isMember("supported")) detailedErrorMessage_ = nonEmptyText(answer, "message");
        updateTextMessage_ = nonEmptyText(answer, "updateText");
    }
    if (!delegate_) return;
    if (supported)
        delegate_->serverReachable();
    else
        delegate_->serverUnreachableWithErrorErrorMessage(KXServerStatusErrorTypeNetwork, detailedErrorMessage_);
}

void KXServerStatusChecker::connectionDidFailLoadingRequestWithError(KXURLConnection&, const KXURLRequest&,
                                                                     const platform::Error& error) {
    uploader_.reset();
    state_ = StateIdle;
    KXLogError("%s: Received error response from server: %s (%d)", describe(this).c_str(), error.message.c_str(),
               error.code);
    KXLogInfo("%s: Notify delegate.", describe(this).c_str());
    if (delegate_) delegate_->serverUnreachableWithErrorErrorMessage(getErrorTypeFromError(&error), std::nullopt);
}
