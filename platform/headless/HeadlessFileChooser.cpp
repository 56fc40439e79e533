#include "platform/headless/HeadlessFileChooser.h"

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

bool HeadlessFileChooser::run(const FileChooserOptions& options, Window*, Done done) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessFileChooser");
    if (isOpen() || !done) return false;
    options_ = options;
    done_ = std::move(done);
    return true;
}

void HeadlessFileChooser::finish(std::vector<std::string> paths) {
    auto done = std::move(done_);
    done_ = nullptr;
    options_.reset();
    EventLoop::main().post([weak = weak_from_this(), done = std::move(done), paths = std::move(paths)] {
        if (weak.lock()) done(paths);  // a chooser dropped meanwhile calls nothing
    });
}

bool HeadlessFileChooser::pick(std::vector<std::string> paths) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessFileChooser");
    if (!isOpen() || paths.empty() || (paths.size() > 1 && !options_->allowsMultiple)) return false;
    for (const auto& path : paths)
        if (path.empty() || path.front() != '/') return false;
    finish(std::move(paths));
    return true;
}

bool HeadlessFileChooser::cancel() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessFileChooser");
    if (!isOpen()) return false;
    finish({});
    return true;
}

}  // namespace platform::ui::headless
