/*
 * Turns each reload into an operation from the factory, runs its main() on the queue and brings
 * the finish back to the main loop. currentOperation_ names the one build still wanted: reload()
 * replaces it, cancel() clears it, and a finish from any other build is dropped. The result kept
 * is passed to the factory on the next reload, so that build can take over parts of it.
 */
#include "desktop/Music/Sources/Model/KXAllPlaylistsLoader.h"

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadRelease.h"
#include "platform/base/MainThreadChecker.h"

std::shared_ptr<KXAllPlaylistsLoader> KXAllPlaylistsLoader::initWithContext(std::shared_ptr<KXMusicContext> context) {
    VELMORA_ASSERT_MAIN_THREAD("KXAllPlaylistsLoader");
    // Taken before the move below empties the pointer. The loader's own context_ keeps the context
    // alive, so the factory needs no second strong hold.
    std::weak_ptr<KXMusicContext> weak = context;
    return create(
        [weak](const KXAllPlaylistsInfoPtr& previousResult) {
            return KXAllPlaylistsLoaderOperation::initWithContextPreviousResult(weak.lock(), previousResult);
        },
        std::move(context));
}

std::shared_ptr<KXAllPlaylistsLoader> KXAllPlaylistsLoader::create(OperationFactory factory,
                                                                   std::shared_ptr<KXMusicContext> context) {
    VELMORA_ASSERT_MAIN_THREAD("KXAllPlaylistsLoader");
    return platform::makeMainThreadShared(new KXAllPlaylistsLoader(std::move(factory), std::move(context)));
}

KXAllPlaylistsLoader::KXAllPlaylistsLoader(OperationFactory factory, std::shared_ptr<KXMusicContext> context)
    : factory_(std::move(factory)),
      context_(std::move(context)),
      queue_(platform::TaskQueue::create("KXAllPlaylistsLoader", kQueueWidth)) {}

KXAllPlaylistsLoader::~KXAllPlaylistsLoader() {
    VELMORA_ASSERT_MAIN_THREAD("KXAllPlaylistsLoader");
    currentResult_.reset();
    cancel();
}

void KXAllPlaylistsLoader::reload() {
    VELMORA_ASSERT_MAIN_THREAD("KXAllPlaylistsLoader");
    auto operation = factory_(currentResult_);
    // Without a new operation the earlier build is left running, as cancel() comes only after
    // this.
    if (!operation) return;
    cancel();
    currentOperation_ = operation;
    std::weak_ptr<KXAllPlaylistsLoader> weak = weak_from_this();
    // The build holds the context, which dies on the main thread whoever
    // lets go of it last (makeMainThreadShared): a build dropped or ending
    // on the pool never ends it there.
    queue_->post(
        [operation, weak] {
            operation->main();
            platform::EventLoop::main().post([operation, weak] {
                if (auto loader = weak.lock()) loader->onOperationFinished(operation);
            });
        },
        builds_);
}

void KXAllPlaylistsLoader::cancel() {
    VELMORA_ASSERT_MAIN_THREAD("KXAllPlaylistsLoader");
    if (currentOperation_) currentOperation_->cancel();
    currentOperation_.reset();
    builds_.cancel();
    // A cancelled token would also cancel the builds posted later, so they get a new one.
    builds_ = platform::CancelToken();
}

void KXAllPlaylistsLoader::onOperationFinished(const std::shared_ptr<KXAllPlaylistsLoaderOperation>& operation) {
    // Catches a finish that was already posted to the main loop when its build was cancelled or
    // replaced.
    if (!operation || operation != currentOperation_) return;
    currentResult_ = operation->result();
    // Cleared before the delegate is called: a delegate that reloads at once sets a new operation
    // here, which a later reset would wipe out.
    currentOperation_.reset();
    if (delegate_) delegate_->allPlaylistsLoaderDidReload(*this);
}
