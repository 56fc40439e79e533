#include "desktop/Music/Sources/Model/KXAllPlaylistsLoader.h"

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadRelease.h"
#include "platform/base/MainThreadChecker.h"

namespace {

// A build as its task on the pool holds it: however the task ends (run, or
// dropped by a cancel and destroyed on some thread), the build, and the music
// context it and its result hold, are let go on the main loop, never on a
// thread of the pool (the context's end is main-thread only).
class BuildHold {
public:
    explicit BuildHold(std::shared_ptr<KXAllPlaylistsLoaderOperation> operation) : operation_(std::move(operation)) {}
    ~BuildHold() {
        platform::EventLoop::main().post([operation = std::move(operation_)]() mutable { operation.reset(); });
    }
    BuildHold(const BuildHold&) = delete;
    BuildHold& operator=(const BuildHold&) = delete;
    const std::shared_ptr<KXAllPlaylistsLoaderOperation>& operation() const { return operation_; }

private:
    std::shared_ptr<KXAllPlaylistsLoaderOperation> operation_;
};

}  // namespace

std::shared_ptr<KXAllPlaylistsLoader> KXAllPlaylistsLoader::initWithContext(std::shared_ptr<KXMusicContext> context) {
    VELMORA_ASSERT_MAIN_THREAD("KXAllPlaylistsLoader");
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
    if (!operation) return;
    cancel();
    currentOperation_ = operation;
    std::weak_ptr<KXAllPlaylistsLoader> weak = weak_from_this();
    const auto hold = std::make_shared<BuildHold>(operation);
    queue_->post(
        [hold, weak] {
            hold->operation()->main();
            platform::EventLoop::main().post([hold, weak] {
                if (auto loader = weak.lock()) loader->onOperationFinished(hold->operation());
            });
        },
        builds_);
}

void KXAllPlaylistsLoader::cancel() {
    VELMORA_ASSERT_MAIN_THREAD("KXAllPlaylistsLoader");
    if (currentOperation_) currentOperation_->cancel();
    currentOperation_.reset();
    builds_.cancel();
    builds_ = platform::CancelToken();
}

void KXAllPlaylistsLoader::onOperationFinished(const std::shared_ptr<KXAllPlaylistsLoaderOperation>& operation) {
    if (!operation || operation != currentOperation_) return;
    currentResult_ = operation->result();
    currentOperation_.reset();
    if (delegate_) delegate_->allPlaylistsLoaderDidReload(*this);
}
