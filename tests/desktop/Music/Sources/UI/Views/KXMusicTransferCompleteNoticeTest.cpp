// The completion notice: shown and hidden, with its analytics event.

#include "desktop/Music/Sources/UI/Views/KXMusicTransferCompleteNotice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "desktop/Utils/Views/KXTextField.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

// One recorded analytics call, with its four name parts joined into a single string so that a test
// can compare them at once.
struct Event {
    std::string name;
    Json::Value properties;
    std::optional<std::string> userId;
};

class KXMusicTransferCompleteNoticeTest : public widgetstest::HeadlessTest {
protected:
    // The callback records into this fixture through the captured pointer, so a notice must not
    // report after the fixture is gone.
    std::shared_ptr<KXMusicTransferCompleteNotice> makeNotice() {
        return KXMusicTransferCompleteNotice::create(
            [this](const std::string& feature, const std::string& view, const std::string& element,
                   const std::string& action, const Json::Value& properties, const std::optional<std::string>& user) {
                events.push_back({feature + ": " + view + " - " + element + " - " + action, properties, user});
            });
    }
    std::vector<Event> events;
};

}  // namespace

TEST_F(KXMusicTransferCompleteNoticeTest, ShowsWithItsEventAndHides) {
    auto notice = makeNotice();
    EXPECT_FALSE(notice->isShown());
    EXPECT_EQ(notice->notificationLabel()->stringValue(), "Transfer Complete");
    notice->showNotificationPanel(12.3456, std::string("user-7"));
    EXPECT_TRUE(notice->isShown());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "Music: Playlist Details Page - Transfer Complete - Shown");
    // The time is given in seconds and sent in milliseconds, with the fraction cut off, not
    // rounded: 12.3456 becomes 12345.
    EXPECT_EQ(events[0].properties["TRANSFER_TIME"].asInt64(), 12345);
    EXPECT_EQ(events[0].userId, "user-7");
    notice->hideNotificationPanel();
    EXPECT_FALSE(notice->isShown());
}

// Cutting off turns 1.9999 seconds into 1999. Negative and undefined times give 0, and a time too
// large for 64 bits stops at the highest value, since converting such a double directly is
// undefined in C++.
TEST(KXMusicTransferCompleteNoticeTimeTest, TransferTimeIsWholeMillisecondsNeverNegative) {
    EXPECT_EQ(KXMusicTransferCompleteNotice::transferTimeMilliseconds(1.9999), 1999);
    EXPECT_EQ(KXMusicTransferCompleteNotice::transferTimeMilliseconds(0), 0);
    EXPECT_EQ(KXMusicTransferCompleteNotice::transferTimeMilliseconds(-3), 0);
    EXPECT_EQ(KXMusicTransferCompleteNotice::transferTimeMilliseconds(std::nan("")), 0);
    EXPECT_EQ(KXMusicTransferCompleteNotice::transferTimeMilliseconds(1e300), INT64_MAX);
}
