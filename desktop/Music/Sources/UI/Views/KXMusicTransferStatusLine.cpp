/*
 * Turns the state of a playlist sync into up to three short texts and shows them in a row of
 * labels. Data moves one way: inputsFromSyncManager() copies the manager's state into a plain
 * struct, textsForInputs() chooses the words from it, and updateTransferStatus() puts them into
 * the labels. The first two steps touch no view, so wording can be changed without regard to
 * layout. The labels and the separator stay in one container and are hidden or shown, and a hidden
 * label stands for a missing text.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicTransferStatusLine.h"

#include <cmath>
#include <cstdio>

#include "common/ClientCommon/Music/Engine/Tracker.h"
#include "desktop/Music/Sources/Managers/KXPlaylistsSyncManager.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsInfo.h"
#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "desktop/Utils/Views/KXVerticalSeparatorView.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"

namespace {

constexpr const char* kDetermining = "Determining Estimated Sync Time";
constexpr int kLabelMargin = 5;
constexpr int kLineHeight = 20;

// TEXT with its first PLACEHOLDER replaced by VALUE.
std::string replaceFirst(std::string text, const std::string& placeholder, const std::string& value) {
    // A text without the placeholder comes back unchanged, so a translation that lacks it still
    // shows.
    const auto at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), value);
    return text;
}

// The translation of FORMAT with its first PLACEHOLDER replaced by VALUE.
std::string format(const char* text, const std::string& placeholder, const std::string& value) {
    return replaceFirst(platform::localized(text), placeholder, value);
}

// VALUE rounded to the nearest whole number, halves up, as "%.0f" writes it.
std::string wholeNumber(double value) {
    // The largest finite double has 309 digits before the point, so 400 bytes hold any finite
    // value. Rounding first matters because "%.0f" alone usually takes a half to the even number:
    // 2.5 would print as 2, here it prints as 3.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", std::round(value));
    return text;
}

}  // namespace

std::shared_ptr<KXMusicTransferStatusLine> KXMusicTransferStatusLine::create() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTransferStatusLine");
    return std::shared_ptr<KXMusicTransferStatusLine>(new KXMusicTransferStatusLine());
}

KXMusicTransferStatusLine::KXMusicTransferStatusLine()
    : container_(KXView::create()),
      left_(KXTextField::create()),
      middle_(KXTextField::create()),
      right_(KXTextField::create()),
      separator_(KXVerticalSeparatorView::create()) {
    container_->setFrame({0, 0, 400, kLineHeight});
    for (const auto& label : {left_, middle_, right_}) {
        KXLightTextStyle().applyToObject(label.get());
        label->setFrame({0, 0, 0, kLineHeight});
        // Hidden labels read as "no text" in shownTexts(), so the first text to arrive counts as a
        // change and triggers a layout.
        label->setHidden(true);
        container_->addSubview(label);
    }
    separator_->setSpacing(6);
    separator_->setLineColor(platform::ui::Color{1, 1, 1, 0.4});
    // The width stays 0 until updateTransferStatusLayout() takes it from the separator's intrinsic
    // size; y and height are kept from here.
    separator_->setFrame({0, 3, 0, kLineHeight - 8});
    separator_->setHidden(true);
    container_->addSubview(separator_);
}

std::string KXMusicTransferStatusLine::deviceNameForTracker(const std::shared_ptr<Music::Tracker>& tracker) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTransferStatusLine");
    if (!tracker) return platform::localized("watch");
    return tracker->getInfo().data.version;
}

KXMusicTransferStatusLine::PlaylistNames KXMusicTransferStatusLine::playlistNamesIn(
    std::shared_ptr<const KXAllPlaylistsInfo> data) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTransferStatusLine");
    // The function shares ownership of the data, so it can be kept and called after the caller has
    // let go of its own pointer.
    return [data = std::move(data)](const std::string& playlistId) -> std::optional<std::string> {
        const auto playlist = data ? data->playlistWithId(playlistId) : nullptr;
        if (!playlist) return std::nullopt;
        return playlist->name();
    };
}

KXMusicTransferStatusInputs KXMusicTransferStatusLine::inputsFromSyncManager(const KXPlaylistsSyncManager& syncManager,
                                                                             const PlaylistNames& names,
                                                                             const std::string& deviceName) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTransferStatusLine");
    KXMusicTransferStatusInputs inputs;
    inputs.isSyncing = syncManager.isSyncing();
    inputs.deviceName = deviceName;
    inputs.uploadProgress = syncManager.uploadOperationsProgress();
    inputs.remainingTime = syncManager.remainingTime();
    if (!inputs.isSyncing) return inputs;
    auto operation = syncManager.currentOperation();
    // The offset turns the number of completed uploads into the position shown. With 1 of 3
    // completed and an operation running, 1 + 1 gives playlist 2; when only the previous operation
    // is known, the completed count is used as it is.
    int offset = 1;
    if (!operation) {
        operation = syncManager.previousOperation();
        offset = 0;
    }
    if (!operation) {
        operation = syncManager.nextOperation();
        offset = 1;
    }
    // With no operation found the field stays empty, which textsForInputs() words as an estimate
    // still being determined. The test of names is needed because calling an empty std::function
    // throws.
    if (operation)
        inputs.operation = KXMusicTransferStatusInputs::Operation{
            operation->getLocalPlaylist() != nullptr, offset, names ? names(operation->getPlaylistId()) : std::nullopt};
    return inputs;
}

KXMusicTransferStatusTexts KXMusicTransferStatusLine::textsForInputs(const KXMusicTransferStatusInputs& inputs) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTransferStatusLine");
    KXMusicTransferStatusTexts texts;
    if (!inputs.isSyncing) {
        const std::string device = inputs.deviceName.empty() ? platform::localized("watch") : inputs.deviceName;
        texts.left = format("%@ Storage", "%@", device);
        return texts;
    }
    const auto& operation = inputs.operation;
    if (!operation) {
        texts.left = platform::localized(kDetermining);
        return texts;
    }
    if (!operation->isUpload) {
        texts.left = operation->playlistName ? format("Removing Playlist %@", "%@", *operation->playlistName)
                                             : platform::localized(kDetermining);
        return texts;
    }
    const auto& progress = inputs.uploadProgress;
    // Without a total there is no position to show, so a text like "1/0" never appears.
    if (progress.total == 0) {
        texts.left = platform::localized(kDetermining);
        return texts;
    }
    // Each call fills the first "%ld" still left: with 1 completed, offset 1 and total 3 the text
    // goes from "Playlist %ld/%ld" to "Playlist 2/%ld" to "Playlist 2/3". A translation must
    // therefore name the position before the total.
    const std::string position =
        format("Playlist %ld/%ld", "%ld", std::to_string(progress.completed + operation->offset));
    texts.middle = replaceFirst(position, "%ld", std::to_string(progress.total));
    texts.right = operation->playlistName;
    texts.left = remainingTimeText(inputs.remainingTime);
    return texts;
}

std::string KXMusicTransferStatusLine::remainingTimeText(double seconds) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTransferStatusLine");
    // Written as a negation so that NaN, which fails every comparison, also lands here; a plain
    // "seconds < 0" would let it through.
    if (!(seconds >= 0)) return platform::localized(kDetermining);
    const double minutes = seconds / 60;
    if (minutes < 1) return platform::localized("Estimated Transfer Time less than a minute");
    // The unit is chosen before rounding: 150 seconds are 2.5 minutes and give "3m", 5400 seconds
    // are 90 minutes, so 1.5 hours, and give "2h".
    const std::string amount = minutes < 60 ? format("%.0fm", "%.0f", wholeNumber(minutes))
                                            : format("%.0fh", "%.0f", wholeNumber(minutes / 60));
    return format("Estimated Transfer Time %@", "%@", amount);
}

KXMusicTransferStatusTexts KXMusicTransferStatusLine::shownTexts() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTransferStatusLine");
    auto shown = [](const KXTextField& label) -> std::optional<std::string> {
        if (label.isHidden()) return std::nullopt;
        return label.stringValue();
    };
    return {shown(*left_), shown(*middle_), shown(*right_)};
}

bool KXMusicTransferStatusLine::updateTransferStatus(const KXMusicTransferStatusTexts& texts, bool syncing) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTransferStatusLine");
    std::string phase = texts.middle ? *texts.middle : texts.left.value_or("");
    if (texts.middle && texts.right) phase += ", " + *texts.right;
    const auto role = syncing ? platform::ui::AccessibleRole::Alert : platform::ui::AccessibleRole::Label;
    // Setting the same name and role again is skipped, so a refresh that changes only the
    // remaining time does not touch them. An empty phase leaves the earlier name in place.
    if (!phase.empty() && (container_->accessibility().name != phase || container_->accessibility().role != role))
        container_->setAccessibility(spokenAs(role, phase));
    // Taken before the labels are touched and compared after, so the test covers text and
    // visibility together.
    const auto before = shownTexts();
    left_->setStringValue(texts.left.value_or(""));
    left_->setHidden(!texts.left);
    middle_->setStringValue(texts.middle.value_or(""));
    middle_->setHidden(!texts.middle);
    separator_->setHidden(!texts.middle);
    right_->setStringValue(texts.right.value_or(""));
    right_->setHidden(!texts.right);
    if (shownTexts() == before) return false;
    updateTransferStatusLayout();
    return true;
}

int KXMusicTransferStatusLine::placeLabel(KXTextField& label, int x, std::optional<int> maxWidth) {
    auto frame = label.frame();
    // A label without text keeps its frame, and the caller gets the width it already had.
    if (label.stringValue().empty()) return frame.width;
    // Rounded up so that a fractional width does not clip the last letter: 41.2 becomes 42, plus
    // the margin 47.
    int width = static_cast<int>(std::ceil(label.platformField()->measure().width)) + kLabelMargin;
    // The room left can be negative when the earlier labels already pass the container's edge; the
    // width then becomes 0.
    if (maxWidth) width = std::max(0, std::min(width, *maxWidth));
    frame.x = x;
    frame.width = width;
    label.setFrame(frame);
    return width;
}

void KXMusicTransferStatusLine::updateTransferStatusLayout() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTransferStatusLine");
    ++layoutCount_;
    // x is the running left edge. The left label starts at 0, so its width is also where the next
    // item begins. With widths of 105 for the left label, 13 for the separator and 65 for the
    // middle one, the separator sits at 105, the middle label at 118 and the right one at 183,
    // with at most 400 - 183 = 217 points.
    int x = placeLabel(*left_, left_->frame().x, std::nullopt);
    if (!middle_->isHidden()) {
        auto frame = separator_->frame();
        frame.x = x;
        frame.width = static_cast<int>(separator_->intrinsicContentSize().width);
        separator_->setFrame(frame);
        x += frame.width;
        x += placeLabel(*middle_, x, std::nullopt);
    }
    if (!right_->isHidden()) placeLabel(*right_, x, container_->frame().width - x);
}
