// The transfer status line: the texts each sync state gives, read from a
// real sync manager and from plain values, and when the line is laid out.

#include "desktop/Music/Sources/UI/Views/KXMusicTransferStatusLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/Music/Sources/Managers/KXPlaylistsSyncManager.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "desktop/Utils/Views/KXVerticalSeparatorView.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using Inputs = KXMusicTransferStatusInputs;
using Texts = KXMusicTransferStatusTexts;
using Operation = KXMusicTransferStatusInputs::Operation;
using widgetstest::HeadlessTest;

// The text shown whenever no usable time or operation is known, shared by the tables below.
constexpr const char* kDetermining = "Determining Estimated Sync Time";

// Inputs of a running sync. The progress holds the total first and then the number done, so the
// default means one of five, and 600 seconds remaining read as "10m".
Inputs syncing(std::optional<Operation> operation, KX::Progress progress = {5, 1}, double remaining = 600) {
    Inputs inputs;
    inputs.isSyncing = true;
    inputs.deviceName = "Tracker 2";
    inputs.operation = std::move(operation);
    inputs.uploadProgress = progress;
    inputs.remainingTime = remaining;
    return inputs;
}

// The offset is added to the number of finished uploads to give the playlist's position: 1 for the
// upload now running, 0 for the one just finished.
Operation upload(int offset, std::optional<std::string> name = "Road Trip") { return {true, offset, std::move(name)}; }
// The offset is filled in only because the struct has one; a removal's text shows no position.
Operation removal(std::optional<std::string> name) { return {false, 1, std::move(name)}; }

struct Case {
    const char* what;
    Inputs inputs;
    Texts texts;
};

}  // namespace

// Missing pieces fall away one at a time. An unknown name drops only the right text, an unknown
// time changes only the left one, but an upload count of 0 also drops the position, as there is no
// total to show. A removal without a name has nothing to say and falls back to the "determining"
// text.
TEST(KXMusicTransferStatusLineTest, EachSyncStateGivesItsTexts) {
    Inputs idle;
    idle.deviceName = "Tracker 2";
    Inputs idleWithoutName;
    const std::vector<Case> cases = {
        {"no sync", idle, {"Tracker 2 Storage", {}, {}}},
        {"no sync, no tracker", idleWithoutName, {"watch Storage", {}, {}}},
        {"sync without operations", syncing(std::nullopt), {kDetermining, {}, {}}},
        {"current upload: one of five done",
         syncing(upload(1)),
         {"Estimated Transfer Time 10m", "Playlist 2/5", "Road Trip"}},
        {"between uploads: the previous one",
         syncing(upload(0)),
         {"Estimated Transfer Time 10m", "Playlist 1/5", "Road Trip"}},
        {"upload of a playlist not in the data",
         syncing(upload(1, std::nullopt)),
         {"Estimated Transfer Time 10m", "Playlist 2/5", {}}},
        {"upload before the uploads are counted", syncing(upload(1), {0, 0}), {kDetermining, {}, {}}},
        {"upload without an estimate", syncing(upload(1), {5, 1}, -1), {kDetermining, "Playlist 2/5", "Road Trip"}},
        {"removal", syncing(removal("Old Mix")), {"Removing Playlist Old Mix", {}, {}}},
        {"removal of a playlist not in the data", syncing(removal(std::nullopt)), {kDetermining, {}, {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(KXMusicTransferStatusLine::textsForInputs(c.inputs), c.texts) << c.what;
}

// The unit is chosen before rounding, which is why 59.6 minutes read "60m" while 60 minutes read
// "1h". Halves round up: 90 seconds give 2m and 150 minutes give 3h. There is no unit above hours,
// so two days and an hour read "49h".
TEST(KXMusicTransferStatusLineTest, RemainingTimeRoundsToMinutesThenHours) {
    const std::vector<std::pair<double, std::string>> cases = {
        {-1, kDetermining},
        {-0.001, kDetermining},
        {std::nan(""), kDetermining},
        {0, "Estimated Transfer Time less than a minute"},
        {30, "Estimated Transfer Time less than a minute"},
        {59.9, "Estimated Transfer Time less than a minute"},
        {60, "Estimated Transfer Time 1m"},
        {90, "Estimated Transfer Time 2m"},
        {59.6 * 60, "Estimated Transfer Time 60m"},
        {60 * 60, "Estimated Transfer Time 1h"},
        {89 * 60, "Estimated Transfer Time 1h"},
        {90 * 60, "Estimated Transfer Time 2h"},
        {150 * 60, "Estimated Transfer Time 3h"},
        {49 * 3600, "Estimated Transfer Time 49h"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(KXMusicTransferStatusLine::remainingTimeText(seconds), text) << seconds;
    // Only the unit is checked for this huge value: formatting must cope with a number far beyond
    // any integer type.
    EXPECT_EQ(KXMusicTransferStatusLine::remainingTimeText(1e300).back(), 'h');
}

// A manager bound to no watch: no sync, whatever it was last told.
TEST(KXMusicTransferStatusLineTest, ReadsAnIdleSyncManager) {
    KXPlaylistsSyncManager manager;
    const auto inputs = KXMusicTransferStatusLine::inputsFromSyncManager(
        manager, KXMusicTransferStatusLine::playlistNamesIn(nullptr), "Tracker 2");
    EXPECT_FALSE(inputs.isSyncing);
    EXPECT_FALSE(inputs.operation.has_value());
    // A negative time stands for "no estimate", the same convention that remainingTimeText
    // follows.
    EXPECT_LT(inputs.remainingTime, 0);
    EXPECT_EQ(KXMusicTransferStatusLine::textsForInputs(inputs), (Texts{"Tracker 2 Storage", {}, {}}));
    EXPECT_EQ(KXMusicTransferStatusLine::deviceNameForTracker(nullptr), "watch");
}

class KXMusicTransferStatusLineViewTest : public HeadlessTest {};

// The parts sit edge to edge: left label, separator, middle label, right label. An update returns
// whether the texts changed, and only a change leads to a new layout.
TEST_F(KXMusicTransferStatusLineViewTest, ShowsTheTextsLeftToRightAndLaysOutOnlyOnChange) {
    auto line = KXMusicTransferStatusLine::create();
    line->transferStatusContainer()->setFrame({0, 0, 600, 20});
    const Texts upload{"Estimated Transfer Time 10m", "Playlist 2/5", "Road Trip"};
    EXPECT_TRUE(line->updateTransferStatus(upload));
    EXPECT_EQ(line->shownTexts(), upload);
    EXPECT_FALSE(line->transferStatusSeparator()->isHidden());
    const auto left = line->transferStatusLabelLeft()->frame();
    const auto separator = line->transferStatusSeparator()->frame();
    const auto middle = line->transferStatusLabelMiddle()->frame();
    const auto right = line->transferStatusLabelRight()->frame();
    EXPECT_EQ(left.x, 0);
    // The measured text width is rounded up so that the last letter is not cut, plus 5 points of
    // space before the separator.
    EXPECT_EQ(left.width,
              static_cast<int>(std::ceil(line->transferStatusLabelLeft()->platformField()->measure().width)) + 5);
    EXPECT_EQ(separator.x, left.width);
    EXPECT_EQ(separator.width, static_cast<int>(line->transferStatusSeparator()->intrinsicContentSize().width));
    EXPECT_EQ(middle.x, separator.x + separator.width);
    EXPECT_EQ(right.x, middle.x + middle.width);
    EXPECT_LT(left.x + left.width, middle.x);

    const int layouts = line->layoutCount();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(line->updateTransferStatus(upload));
    EXPECT_EQ(line->layoutCount(), layouts);

    // A removal has only a left text, so the other two labels and the separator between them are
    // hidden. All of that is one change and costs one layout.
    const Texts removal{"Removing Playlist Old Mix", {}, {}};
    EXPECT_TRUE(line->updateTransferStatus(removal));
    EXPECT_EQ(line->shownTexts(), removal);
    EXPECT_TRUE(line->transferStatusLabelMiddle()->isHidden());
    EXPECT_TRUE(line->transferStatusSeparator()->isHidden());
    EXPECT_TRUE(line->transferStatusLabelRight()->isHidden());
    EXPECT_EQ(line->layoutCount(), layouts + 1);
}

TEST_F(KXMusicTransferStatusLineViewTest, CutsALongPlaylistNameAtTheContainersEdge) {
    auto line = KXMusicTransferStatusLine::create();
    line->transferStatusContainer()->setFrame({0, 0, 400, 20});
    // The 200 letters are far wider than the container, so the name label gets just the space left
    // after the other parts and ends exactly at 400.
    line->updateTransferStatus({"Estimated Transfer Time 1h", "Playlist 12/40", std::string(200, 'x')});
    const auto right = line->transferStatusLabelRight()->frame();
    EXPECT_GT(right.width, 0);
    EXPECT_EQ(right.x + right.width, 400);

    // With no room left the name gets no width at all, never a negative one.
    line->transferStatusContainer()->setFrame({0, 0, 100, 20});
    // Laid out by hand because the texts are unchanged, and an update with equal texts would skip
    // the layout and keep the old widths.
    line->updateTransferStatusLayout();
    EXPECT_EQ(line->transferStatusLabelRight()->frame().width, 0);
}
