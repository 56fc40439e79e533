#pragma once
// The column layout of the playlist details screen: where the title,
// artist, album, length and status columns lie across the screen's width,
// with the length column as wide as the widest length shown, and the row of
// the columns' titles above the table.
//
// Guarantees:
// - Main thread only.
// - The length column is never narrower than KXTrackColumns::kMinDuration.
// - columns() changes only through setWidth() and fitDurations(); the
//   titles' row follows it at layOutTitles().

#include <memory>
#include <vector>

#include "desktop/Music/Sources/UI/Views/KXTrackRowView.h"
#include "desktop/Music/Sources/Wrappers/KXUniversalTrack.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "desktop/Utils/Views/KXView.h"

class KXTracksColumnLayout {
public:
    static constexpr int kTitlesHeight = 32;

    explicit KXTracksColumnLayout(int width)
        : columns_(KXTrackColumns::forWidth(width, KXTrackColumns::kMinDuration)) {}

    const KXTrackColumns& columns() const { return columns_; }
    // The row of the columns' titles, made on the first call.
    const std::shared_ptr<KXView>& titlesView();
    // The columns for WIDTH, keeping the length column's width.
    void setWidth(int width);
    // The columns for WIDTH with the length column as wide as the widest length of TRACKS.
    void fitDurations(const std::vector<KXUniversalTrackPtr>& tracks, int width);
    // Puts the titles' row at Y across WIDTH.
    void layOutTitles(int y, int width);

private:
    int durationWidth_ = KXTrackColumns::kMinDuration;
    KXTrackColumns columns_;
    std::shared_ptr<KXView> titlesView_;
    std::vector<std::shared_ptr<KXTextField>> titles_;
};
