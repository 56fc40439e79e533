#include "desktop/HTTPClient/HTTPClient/KXHTTPSession.h"

#include "desktop/HTTPClient/HTTPClient/KXHTTPErrors.h"

std::shared_ptr<KXHTTPSession> KXHTTPSession::create(std::shared_ptr<const KXHTTPSessionParams> params) {
    return std::shared_ptr<KXHTTPSession>(new KXHTTPSession(std::move(params)));
}

KXHTTPSession::KXHTTPSession(std::shared_ptr<const KXHTTPSessionParams> params)
    : params_(std::move(params)), queue_(platform::TaskQueue::create(kQueueName, 1)),
      context_(std::make_shared<Context>()) {
    queue_->post([context = context_, params = params_] {
        context->curlSession = std::make_unique<KXCurlSession>(params);
    });
}

KXHTTPSession::~KXHTTPSession() {
    // Behind whatever is queued; the queue lives on until this has run.
    queue_->post([context = std::move(context_)] { context->curlSession.reset(); });
}

bool KXHTTPSession::performReguest(const std::shared_ptr<KXHTTPRequest>& request, platform::Error* error) {
    std::optional<platform::Error> failure;
    if (!request || queue_->isCurrent()) {
        failure = KXHTTPErrors::requestErrorWithCode(KXHTTPRequestErrorNoRequest);
    } else {
        failure = KXHTTPErrors::requestErrorWithCode(KXHTTPRequestErrorNoRequest);
        queue_->postAndWait([&] {
            failure = context_->curlSession
                          ? context_->curlSession->performReguest(request.get())
                          : KXHTTPErrors::requestErrorWithCode(KXHTTPRequestErrorNoRequest);
        });
    }
    if (failure && error) *error = *failure;
    return !failure;
}

void KXHTTPSession::closeSockets() {
    if (queue_->isCurrent()) return;
    queue_->postAndWait([context = context_] {
        if (context->curlSession) context->curlSession->closeSockets();
    });
}
