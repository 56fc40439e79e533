/*
 * Keeps one spinner per key and moves it to whichever row view last drew that key. Adding a key
 * only marks it; drawWithFrame() makes the spinner when the key's value is first drawn, and later
 * draws reuse it. Views are remembered by weak pointers, so the cell never keeps a row alive, and
 * the paths that take a spinner out of its view share one helper.
 */
#include "desktop/Music/Sources/UI/Views/KXProgressCell.h"

#include <algorithm>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Backend.h"

KXProgressCell::~KXProgressCell() {
    for (auto& [key, spinner] : spinners_) removeIndicatorFromSuperView(spinner);
}

std::unique_ptr<KXProgressCell> KXProgressCell::copy() const {
    VELMORA_ASSERT_MAIN_THREAD("KXProgressCell");
    auto cell = std::make_unique<KXProgressCell>();
    cell->keys_ = keys_;
    cell->enabled_ = enabled_;
    return cell;
}

void KXProgressCell::addProgressIndicatorForKey(const std::optional<std::string>& key) {
    VELMORA_ASSERT_MAIN_THREAD("KXProgressCell");
    if (!key || keys_.count(*key)) return;
    // The key goes into a copy that then replaces the set, so keys_ stays as it was should the
    // insertion throw.
    auto keys = keys_;
    keys.insert(*key);
    keys_ = std::move(keys);
}

void KXProgressCell::removeProgressIndicatorForKey(const std::optional<std::string>& key) {
    VELMORA_ASSERT_MAIN_THREAD("KXProgressCell");
    if (!key || !keys_.count(*key)) return;
    keys_.erase(*key);
    const auto it = spinners_.find(*key);
    if (it == spinners_.end()) return;
    it->second.indicator->stopAnimation();
    // Must come before the erase, since the entry holds the only record of which view the spinner
    // is in.
    removeIndicatorFromSuperView(it->second);
    spinners_.erase(it);
}

void KXProgressCell::clearProgressIndicators() {
    VELMORA_ASSERT_MAIN_THREAD("KXProgressCell");
    for (auto& [key, spinner] : spinners_) removeIndicatorFromSuperView(spinner);
    spinners_.clear();
    keys_.clear();
}

void KXProgressCell::drawWithFrame(const platform::ui::Rect& frame, const std::shared_ptr<KXView>& controlView,
                                   const std::optional<std::string>& value) {
    VELMORA_ASSERT_MAIN_THREAD("KXProgressCell");
    if (!value || !keys_.count(*value) || !controlView) return;
    // Creates an empty entry on the first draw; the checks above keep other values from leaving
    // one behind.
    auto& spinner = spinners_[*value];
    if (!spinner.indicator) {
        spinner.indicator = platform::ui::Backend::current().createProgressIndicator();
        spinner.indicator->setStyle(platform::ui::ProgressStyle::Spinner);
        spinner.indicator->startAnimation();
    }
    // A 40 x 18 frame at x = 10 gives side 18 and x = 10 + 22 / 2 = 21.
    const int side = std::min(frame.width, frame.height);
    const platform::ui::Rect square{frame.x + (frame.width - side) / 2, frame.y + (frame.height - side) / 2, side,
                                    side};
    auto current = spinner.superview.lock();
    // A spinner belongs to one view at a time, so it leaves the old row before joining the new
    // one. In the same row it is simply placed again.
    if (current && current != controlView) removeIndicatorFromSuperView(spinner);
    controlView->colorView()->addSubview(spinner.indicator, square);
    spinner.superview = controlView;
}

void KXProgressCell::removeIndicatorsFromView(const KXView& view) {
    VELMORA_ASSERT_MAIN_THREAD("KXProgressCell");
    // The entries stay in the map, so a later draw of the key puts the same spinner back. A freed
    // view locks to null and matches nothing.
    for (auto& [key, spinner] : spinners_)
        if (spinner.superview.lock().get() == &view) removeIndicatorFromSuperView(spinner);
}

std::shared_ptr<platform::ui::ProgressIndicator> KXProgressCell::indicatorForKey(const std::string& key) const {
    VELMORA_ASSERT_MAIN_THREAD("KXProgressCell");
    const auto it = spinners_.find(key);
    return it == spinners_.end() ? nullptr : it->second.indicator;
}

std::shared_ptr<KXView> KXProgressCell::viewOfIndicatorForKey(const std::string& key) const {
    VELMORA_ASSERT_MAIN_THREAD("KXProgressCell");
    const auto it = spinners_.find(key);
    return it == spinners_.end() ? nullptr : it->second.superview.lock();
}

void KXProgressCell::removeIndicatorFromSuperView(Spinner& spinner) {
    // A superview is recorded only after the indicator was made, so the dereference holds. With
    // the view gone or already reset this does nothing, which makes repeated calls harmless.
    if (auto view = spinner.superview.lock()) view->colorView()->removeSubview(*spinner.indicator);
    spinner.superview.reset();
}
