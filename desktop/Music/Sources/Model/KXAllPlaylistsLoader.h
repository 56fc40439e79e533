#pragma once
// Runs the builds of the playlists list for the main music screen: each
// reload takes a new snapshot of the music context and builds it on a queue
// of width 10; only the newest build's result is delivered.
//
// Guarantees:
// - Main thread only: every call and the delegate's call.
// - reload() supersedes every earlier build: those still queued never run,
//   running ones stop at their next check, and whatever they produce is
//   dropped. Results therefore reach the delegate in reload order, never
//   out of date, each after currentResult() was set and currentOperation()
//   cleared.
// - The delegate hears allPlaylistsLoaderDidReload on a later pass of the
//   main loop, never inside reload(). It is not retained.
// - A reload of unchanged sources delivers the current result object again
//   (see KXAllPlaylistsLoaderOperation.h), its row models with it.
// - Releasing the loader cancels its builds; a build that finishes after the
//   loader went delivers nothing.
// - A build may end, or be dropped, on the pool: the music context it holds
//   dies on the main thread all the same (the context's own factory sees to
//   that, platform/base/MainThreadRelease.h).

#include <functional>
#include <memory>

#include "desktop/Music/Sources/Model/KXAllPlaylistsLoaderOperation.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/TaskQueue.h"

class KXAllPlaylistsLoader;

class KXAllPlaylistsLoaderDelegate {
public:
    virtual ~KXAllPlaylistsLoaderDelegate() = default;
    virtual void allPlaylistsLoaderDidReload(KXAllPlaylistsLoader&) {}
};

class KXAllPlaylistsLoader : public std::enable_shared_from_this<KXAllPlaylistsLoader> {
public:
    // Makes the build of one reload from the previous result (null on the
    // first): the snapshot is taken inside, on the main thread.
    using OperationFactory =
        std::function<std::shared_ptr<KXAllPlaylistsLoaderOperation>(const KXAllPlaylistsInfoPtr& previousResult)>;

    // Builds of CONTEXT's snapshots.
    static std::shared_ptr<KXAllPlaylistsLoader> initWithContext(std::shared_ptr<KXMusicContext> context);
    // Builds that FACTORY makes.
    static std::shared_ptr<KXAllPlaylistsLoader> create(OperationFactory factory,
                                                        std::shared_ptr<KXMusicContext> context = nullptr);
    ~KXAllPlaylistsLoader();
    KXAllPlaylistsLoader(const KXAllPlaylistsLoader&) = delete;
    KXAllPlaylistsLoader& operator=(const KXAllPlaylistsLoader&) = delete;

    void reload();
    // Forgets the pending build and cancels every queued or running one.
    void cancel();
    bool isLoading() const { return currentOperation_ != nullptr; }

    const KXAllPlaylistsInfoPtr& currentResult() const { return currentResult_; }
    const std::shared_ptr<KXAllPlaylistsLoaderOperation>& currentOperation() const { return currentOperation_; }
    const std::shared_ptr<KXMusicContext>& context() const { return context_; }
    KXAllPlaylistsLoaderDelegate* delegate() const { return delegate_; }
    void setDelegate(KXAllPlaylistsLoaderDelegate* delegate) {
        VELMORA_ASSERT_MAIN_THREAD("KXAllPlaylistsLoader");
        delegate_ = delegate;
    }

    static constexpr unsigned kQueueWidth = 10;

private:
    KXAllPlaylistsLoader(OperationFactory factory, std::shared_ptr<KXMusicContext> context);
    void onOperationFinished(const std::shared_ptr<KXAllPlaylistsLoaderOperation>& operation);

    const OperationFactory factory_;
    const std::shared_ptr<KXMusicContext> context_;
    const std::shared_ptr<platform::TaskQueue> queue_;
    // Cancels every build posted since the last cancel().
    platform::CancelToken builds_;
    KXAllPlaylistsLoaderDelegate* delegate_ = nullptr;
    KXAllPlaylistsInfoPtr currentResult_;
    std::shared_ptr<KXAllPlaylistsLoaderOperation> currentOperation_;
};
