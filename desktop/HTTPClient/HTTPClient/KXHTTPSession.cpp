/*
 * Turns calls into tasks on a queue of width 1, where the curl session in the shared Context is
 * made, used and released. The constructor posts the creation before any request can be queued,
 * and the destructor posts the release behind them.
 */
#include "desktop/HTTPClient/HTTPClient/KXHTTPSession.h"

#include "desktop/HTTPClient/HTTPClient/KXHTTPErrors.h"

std::shared_ptr<KXHTTPSession> KXHTTPSession::create(std::shared_ptr<const KXHTTPSessionParams> params) {
    return std::shared_ptr<KXHTTPSession>(new KXHTTPSession(std::move(params)));
}

KXHTTPSession::KXHTTPSession(std::shared_ptr<const KXHTTPSessionParams> params)
    : params_(std::move(params)),
      queue_(platform::TaskQueue::create(kQueueName, 1)),
      context_(std::make_shared<Context>()) {
    queue_->post(
        [context = context_, params = params_] { context->curlSession = std::make_unique<KXCurlSession>(params); });
}

KXHTTPSession::~KXHTTPSession() {
    // Behind whatever is queued; the queue lives on until this has run.
    queue_->post([context = std::move(context_)] { context->curlSession.reset(); });
}

platform::Expected<void> KXHTTPSession::performReguest(const std::shared_ptr<KXHTTPRequest>& request) {
    platform::Expected<void> result = KXHTTPErrors::requestErrorWithCode(KXHTTPRequestErrorNoRequest);
    // Waiting for the queue from a task on that same queue would never end.
    if (!request || queue_->isCurrent()) return result;
    // Capturing locals by reference holds up only because this call returns after the task has
    // run.
    queue_->postAndWait([&] {
        if (context_->curlSession) result = context_->curlSession->performReguest(request.get());
    });
    return result;
}

void KXHTTPSession::closeSockets() {
    if (queue_->isCurrent()) return;
    queue_->postAndWait([context = context_] {
        if (context->curlSession) context->curlSession->closeSockets();
    });
}
