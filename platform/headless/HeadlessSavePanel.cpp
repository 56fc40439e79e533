#include "platform/headless/HeadlessSavePanel.h"

#include "platform/base/EventLoop.h"

namespace platform::ui::headless {

bool HeadlessSavePanel::begin(Window* parent, Completion completion) {
    if (begun_) return false;
    begun_ = showing_ = true;
    parent_ = parent;
    completion_ = std::move(completion);
    return true;
}

void HeadlessSavePanel::choose(const std::string& path) {
    finish(path.empty() ? path : savePathWithExtension(path, options_.allowedExtensions));
}

void HeadlessSavePanel::cancel() { finish(std::nullopt); }

void HeadlessSavePanel::finish(std::optional<std::string> path) {
    if (!showing_) return;
    showing_ = false;
    EventLoop::main().post([weak = weak_from_this(), path = std::move(path)] {
        auto self = weak.lock();
        if (!self || !self->completion_) return;
        auto completion = std::move(self->completion_);  // the owner may drop the panel inside it
        completion(path);
    });
}

}  // namespace platform::ui::headless
