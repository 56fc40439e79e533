#pragma once
// One row of the playlist details screen's tracks table: title, artist,
// album and length, the status icon (or the spinner of the track in
// transfer), and, on the row under the mouse of a playlist that can be
// edited, the move arrows and the remove button. Its columns, by
// identifier, are "leftmargin", "song", "artist", "album", "duration",
// "status", "moveArrows", "removeTrack", "rightmargin"; the grid line under
// the row runs between the two margins.
//
// Guarantees: main thread only; made by the installed UI back end. The
// owner is not retained and hears the mouse over the row and over the
// status icon, and the clicks on the icon and on the remove button.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "desktop/Utils/Views/KXView.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/DrawingView.h"

class KXTrackRowView;

// Where each column of the tracks table lies for a width.
struct KXTrackColumns {
    static constexpr int kMargin = 20, kStatus = 30, kMoveArrows = 24, kRemoveTrack = 24, kMinDuration = 46;
    struct Column {
        int x = 0, width = 0;
    };
    Column leftmargin, song, artist, album, duration, status, moveArrows, removeTrack, rightmargin;

    // The song, artist and album columns share what the others leave (4:3:3).
    static KXTrackColumns forWidth(int width, int durationWidth);
    // The column at X, or none in a margin or past the last.
    std::optional<std::string> identifierAt(double x) const;
    std::optional<Column> column(const std::string& identifier) const;
    int width() const { return rightmargin.x + rightmargin.width; }
};

class KXTrackRowOwner {
public:
    virtual ~KXTrackRowOwner() = default;
    virtual void trackRowMouseMoved(KXTrackRowView&, platform::ui::Point) {}
    virtual void trackRowMouseExited(KXTrackRowView&) {}
    virtual void trackRowStatusHovered(KXTrackRowView&, bool /*inside*/) {}
    virtual void trackRowStatusClicked(KXTrackRowView&) {}
    virtual void trackRowRemoveClicked(KXTrackRowView&) {}
};

class KXTrackRowView : public KXView, private platform::ui::DrawingViewDelegate {
public:
    static constexpr int kHeight = 32, kTextHeight = 18;

    static std::shared_ptr<KXTrackRowView> create(KXTrackRowOwner* owner);
    ~KXTrackRowView() override;

    size_t row() const { return row_; }
    void setRow(size_t row) {
        VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
        row_ = row;
    }
    void setColumns(const KXTrackColumns& columns);
    const KXTrackColumns& columns() const { return columns_; }
    // A column's frame in the row.
    platform::ui::Rect frameOfColumn(const std::string& identifier) const;

    void setTexts(const std::string& title, const std::string& artist, const std::string& album,
                  const std::string& duration);
    // The status icon's image; none hides it. The status button says the
    // track's state ("Track on the watch", "Track waiting to transfer",
    // "Track failed to transfer") and, as its description, REASON (why the
    // track failed); the list reads them as the row's.
    void setStatusImage(const std::optional<std::string>& name, const std::string& reason = "");
    // The track is in transfer: the status column shows its spinner (drawn
    // over the button, which shows no image) and the status button says SAID.
    void setSendingStatus(const std::string& said);
    // The move arrows' image and the remove button; none hides them.
    void setMoveImage(const std::optional<std::string>& name);
    void setShowsRemoveButton(bool shows);
    // Selected, the texts show light on the list's selection colour.
    void setSelected(bool selected);
    void setGridColor(platform::ui::Color color);

    const std::shared_ptr<KXTextField>& songLabel() const {
        VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
        return labels_[0];
    }
    const std::shared_ptr<KXTextField>& artistLabel() const {
        VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
        return labels_[1];
    }
    const std::shared_ptr<KXTextField>& albumLabel() const {
        VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
        return labels_[2];
    }
    const std::shared_ptr<KXTextField>& durationLabel() const {
        VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
        return labels_[3];
    }
    const std::shared_ptr<KXButton>& statusButton() const { return statusButton_; }
    const std::shared_ptr<KXButton>& moveButton() const { return moveButton_; }
    const std::shared_ptr<KXButton>& removeButton() const { return removeButton_; }
    // The surface under the row that follows the mouse.
    const std::shared_ptr<platform::ui::DrawingView>& trackingView() const { return tracking_; }

    void onStatusClicked(KXActionSender*);
    void onRemoveClicked(KXActionSender*);

protected:
    explicit KXTrackRowView(KXTrackRowOwner* owner);

private:
    void build();
    void layout();
    void drawingViewDraw(platform::ui::DrawingView&, cairo_t* cr, platform::ui::Size size) override;
    void drawingViewMouseEntered(platform::ui::DrawingView&, platform::ui::Point point) override;
    void drawingViewMouseMoved(platform::ui::DrawingView&, platform::ui::Point point) override;
    void drawingViewMouseExited(platform::ui::DrawingView&) override;

    KXTrackRowOwner* owner_;
    size_t row_ = 0;
    KXTrackColumns columns_;
    platform::ui::Color grid_{0.87, 0.89, 0.9, 1};
    std::shared_ptr<platform::ui::DrawingView> tracking_;
    std::array<std::shared_ptr<KXTextField>, 4> labels_;
    std::shared_ptr<KXButton> statusButton_, moveButton_, removeButton_;
};
