#pragma once
// The cell of the tracks table's status column that shows a spinner in the
// rows of the tracks being transferred. It keeps a set of keys (track ids)
// and one spinner per key that was drawn; drawing a key's value puts its
// spinner (made on first need, spinning from the start) into the row view,
// in a square of side min(width, height) centred in the cell's frame.
//
// Guarantees:
// - Main thread only; made by the installed UI back end.
// - addProgressIndicatorForKey(): a new key joins the set; none or a known
//   key changes nothing. removeProgressIndicatorForKey(): a key in the set
//   leaves it and its spinner, when it has one, stops and leaves its view;
//   anything else changes nothing, so a key that never drew leaves no
//   spinner and no key behind. clearProgressIndicators() takes every
//   spinner out and empties the set.
// - A value that is not a key leaves every spinner where it is; a row view
//   reused for another track drops a spinner it holds with
//   removeIndicatorsFromView().
// - A copy carries the keys and no spinners. Freeing the cell takes every
//   spinner out of its view.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "desktop/Utils/Views/KXView.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/ProgressIndicator.h"

class KXProgressCell {
public:
    KXProgressCell() = default;
    ~KXProgressCell();
    KXProgressCell(const KXProgressCell&) = delete;
    KXProgressCell& operator=(const KXProgressCell&) = delete;
    std::unique_ptr<KXProgressCell> copy() const;

    const std::set<std::string>& keys() const { return keys_; }
    void setKeys(std::set<std::string> keys) {
        VELMORA_ASSERT_MAIN_THREAD("KXProgressCell");
        keys_ = std::move(keys);
    }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) {
        VELMORA_ASSERT_MAIN_THREAD("KXProgressCell");
        enabled_ = enabled;
    }

    void addProgressIndicatorForKey(const std::optional<std::string>& key);
    void removeProgressIndicatorForKey(const std::optional<std::string>& key);
    void clearProgressIndicators();

    // Shows VALUE in FRAME (CONTROLVIEW's coordinates): a key's spinner.
    void drawWithFrame(const platform::ui::Rect& frame, const std::shared_ptr<KXView>& controlView,
                       const std::optional<std::string>& value);
    // Takes out of VIEW every spinner it holds (its row now shows another track).
    void removeIndicatorsFromView(const KXView& view);

    // The spinner of KEY, or null while it has none.
    std::shared_ptr<platform::ui::ProgressIndicator> indicatorForKey(const std::string& key) const;
    // The view KEY's spinner is in, or null.
    std::shared_ptr<KXView> viewOfIndicatorForKey(const std::string& key) const;

private:
    struct Spinner {
        std::shared_ptr<platform::ui::ProgressIndicator> indicator;
        std::weak_ptr<KXView> superview;
    };
    static void removeIndicatorFromSuperView(Spinner& spinner);

    std::set<std::string> keys_;
    std::map<std::string, Spinner> spinners_;
    bool enabled_ = true;
};
