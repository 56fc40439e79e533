/*
 * Works out the columns from a screen width and a length column width, and places a row of titles
 * over them. The length column's width is the state shared between calls: fitDurations() measures
 * and stores it, setWidth() uses it again. Neither moves the titles, so layOutTitles() has to
 * follow a change of columns.
 */
#include "desktop/Music/Sources/UI/Screens/KXTracksColumnLayout.h"

#include <algorithm>

#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicUIHelper.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksTable.h"
#include "desktop/Utils/Controls/KXFontHelper.h"
#include "desktop/Utils/Views/KXColoredView.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"

namespace {

// In the order of the titles made in titlesView(): layOutTitles() pairs the two lists by index.
const char* const kColumnNames[] = {"song", "artist", "album", "duration"};

}  // namespace

const std::shared_ptr<KXView>& KXTracksColumnLayout::titlesView() {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksColumnLayout");
    if (titlesView_) return titlesView_;
    titlesView_ = KXView::create();
    for (const char* title : {"SONG", "ARTIST", "ALBUM", "TIME"}) {
        auto header = makeMusicLabel(KXProximaFontStyleRegular, 13);
        header->cell().setTextColor(KXMusicTheme::defaultTheme().trackHeaderTextColor());
        header->platformField()->setVerticallyCentered(true);
        header->setStringValue(platform::localized(title));
        titles_.push_back(header);
        titlesView_->addSubview(header);
    }
    // The line is added after the titles because layOutTitles() finds it as the last subview.
    auto line = KXColoredView::create();
    line->setBackgroundColor(KXTracksTable::gridColor());
    titlesView_->addSubview(line);
    return titlesView_;
}

void KXTracksColumnLayout::setWidth(int width) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksColumnLayout");
    columns_ = KXTrackColumns::forWidth(width, durationWidth_);
}

void KXTracksColumnLayout::fitDurations(const std::vector<KXUniversalTrackPtr>& tracks, int width) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksColumnLayout");
    // The widest length text; lengths of equal character count are about as wide.
    std::string widest;
    for (const auto& track : tracks) {
        const auto text = KXMusicUIHelper::durationTextForTrack(track).value_or("");
        // Only a longer text replaces the one held: after "3:45", "4:10" changes nothing and
        // "12:03" takes its place.
        if (text.size() > widest.size()) widest = text;
    }
    int duration = KXTrackColumns::kMinDuration;
    if (!widest.empty()) {
        auto probe = makeMusicLabel(KXProximaFontStyleRegular, 13);
        probe->setStringValue(widest);
        // The cast drops the fraction before 16 is added: a measured 40.7 gives 56, unless the
        // minimum is larger.
        duration = std::max(duration, static_cast<int>(probe->platformField()->measure().width) + 16);
    }
    // Stored even when columns_ stays as it is below, so that the next setWidth() starts from this
    // width.
    durationWidth_ = duration;
    const auto columns = KXTrackColumns::forWidth(width, durationWidth_);
    if (columns.duration.width != columns_.duration.width || columns.width() != columns_.width()) columns_ = columns;
}

void KXTracksColumnLayout::layOutTitles(int y, int width) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksColumnLayout");
    const auto& view = titlesView();
    view->setFrame({0, y, width, kTitlesHeight});
    for (size_t i = 0; i < titles_.size(); ++i) {
        // The result is dereferenced untested, so each name in kColumnNames must be one that
        // column() knows.
        const auto c = *columns_.column(kColumnNames[i]);
        // With a row height of 32 the titles take 31, and the line below them lies at 31 with
        // height 1.
        titles_[i]->setFrame({c.x, 0, c.width, kTitlesHeight - 1});
    }
    view->subviews().back()->setFrame(
        {columns_.leftmargin.width, kTitlesHeight - 1, std::max(0, width - 2 * KXTrackColumns::kMargin), 1});
}
