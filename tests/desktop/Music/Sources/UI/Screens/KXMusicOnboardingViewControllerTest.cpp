// The first-run page on a music context whose library XML path is a file of
// the test's own and whose music folder is missing: the text that says how to
// choose a music folder while both are missing and the scan once the file
// appears; what counts as a readable library; the welcome text and a scan with the file there; the two
// skips; nothing heard after the delegate was cleared. A short step stands in
// for the product's 2 seconds.

#include "desktop/Music/Sources/UI/Screens/KXMusicOnboardingViewController.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/desktop/Music/Sources/MusicPagesTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

using musicpages::runUntil;

// Tracks and playlists are both empty, which still reads as a library and lets a scan run to its
// end.
constexpr const char* kLibraryXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
    "<key>Tracks</key><dict/><key>Playlists</key><array/></dict></plist>\n";

// Keeps the results in the order they came, so a test can look at the first, the last or the whole
// list.
class Results : public KXMusicOnboardingViewControllerDelegate {
public:
    void musicOnboardingFlowDidFinishWithResult(KXMusicOnboardingViewController&,
                                                KXMusicOnboardingResult result) override {
        results.push_back(result);
    }
    std::vector<KXMusicOnboardingResult> results;
};

class KXMusicOnboardingViewControllerTest : public musicpages::HeadlessPagesTest {
protected:
    void SetUp() override {
        HeadlessPagesTest::SetUp();
        // Only the folder is made. The file stays missing until a test writes it, so each test
        // starts without a library.
        libraryPath = testsupport::makeTempDir("library") + "/Library.xml";
        context = musicpages::makeContext({libraryPath});
    }
    // The page was given the address of the delegate member, which is declared after it and so
    // destroyed before it. Releasing the page here keeps it from outliving its delegate.
    void TearDown() override {
        page.reset();
        context.reset();
        HeadlessPagesTest::TearDown();
    }
    // The step is in seconds and paces both the repeated check and the move from an answer to what
    // follows it. The page is left closed for the test to open.
    void make(double step) {
        page = KXMusicOnboardingViewController::newInstanceWithContext(context, step);
        page->setDelegate(&delegate);
    }
    // Title, text and a running progress indicator must all match, so a page that changed only one
    // of them does not pass.
    bool welcomeShown() {
        return page->titleField().stringValue() == "Welcome to Music" &&
               page->descriptionField().stringValue() ==
                   "We're searching your computer's Music folder for playlists." &&
               page->progressIndicator().view().isAnimating();
    }

    std::string libraryPath;
    std::shared_ptr<KXMusicContext> context;
    std::shared_ptr<KXMusicOnboardingViewController> page;
    Results delegate;
};

TEST_F(KXMusicOnboardingViewControllerTest, WithoutALibraryAsksToShareItAndScansOnceItIsThere) {
    make(0.05);
    page->open();
    EXPECT_TRUE(welcomeShown()) << "while the answer is unknown";
    EXPECT_TRUE(page->getHelpButton().isHidden());
    // An empty optional is not equal to false, so this waits for a real negative answer and does
    // not pass while the answer is unknown.
    ASSERT_TRUE(runUntil([&] { return page->itunesOperationResult() == false; }));
    // Waited for separately, because the text may change later than the answer arrives.
    ASSERT_TRUE(runUntil([&] { return page->titleField().stringValue() == "Choose Your Music Folder"; }));
    EXPECT_EQ(page->descriptionField().stringValue(),
              "No music folder or library XML was found. Put your M3U playlists in\n" + platform::Paths::musicDir() +
                  ",\nor press Skip and add the folders that hold them\nwith Add Folder under Advanced Settings in "
                  "the gear's menu.");
    EXPECT_FALSE(page->progressIndicator().view().isAnimating());
    EXPECT_FALSE(page->searchStarted());

    // The page stays open and nothing else is called on it, so only its own repeated check can
    // find the file.
    testsupport::writeFile(libraryPath, kLibraryXml);
    ASSERT_TRUE(runUntil([&] { return !delegate.results.empty(); })) << "the check repeats until the library reads";
    EXPECT_TRUE(page->searchStarted());
    EXPECT_EQ(delegate.results.front(), KXMusicOnboardingResultFinished);
    EXPECT_TRUE(page->getHelpButton().isHidden());
}

// A library XML that reads as one, or a music folder that can be searched.
TEST_F(KXMusicOnboardingViewControllerTest, ALibraryXmlOrAMusicFolderCounts) {
    using Places = KXMusicOnboardingViewController::Places;
    const struct {
        const char* content;
        bool readable;
    } cases[] = {{kLibraryXml, true}, {"", false}, {"ID3\x03 not a library", false}};
    for (const auto& c : cases) {
        // Each case overwrites the same file, so the empty content also shows that a file which
        // merely exists is not enough.
        testsupport::writeFile(libraryPath, c.content);
        EXPECT_EQ(KXMusicOnboardingViewController::isLibraryReadable(Places{{libraryPath}, {}}), c.readable)
            << c.content;
    }
    const std::string file = testsupport::makeTempDir("places") + "/song.m3u";
    testsupport::writeFile(file, "#EXTM3U\n");
    // The first list holds library XML paths and the second music folders. The kind of place
    // matters: the sandbox folder fails in the first list and passes in the second. One usable
    // entry is enough, even after a missing one.
    const struct {
        Places places;
        bool readable;
        const char* what;
    } places[] = {
        {{{testsupport::sandboxDir()}, {}}, false, "a folder as the library XML"},
        {{{libraryPath + ".missing"}, {}}, false, "a missing library XML"},
        {{{}, {}}, false, "nothing"},
        {{{}, {testsupport::sandboxDir()}}, true, "a music folder"},
        {{{}, {libraryPath + ".missing", testsupport::sandboxDir()}}, true, "one of the music folders"},
        {{{}, {libraryPath + ".missing"}}, false, "a missing music folder"},
        {{{}, {file}}, false, "a file as the music folder"},
    };
    for (const auto& c : places)
        EXPECT_EQ(KXMusicOnboardingViewController::isLibraryReadable(c.places), c.readable) << c.what;
}

TEST_F(KXMusicOnboardingViewControllerTest, WithALibraryShowsTheWelcomeUntilTheScanAndSkipsByWhenItCame) {
    testsupport::writeFile(libraryPath, kLibraryXml);
    make(0.05);
    page->open();
    ASSERT_TRUE(runUntil([&] { return page->itunesOperationResult() == true; }));
    EXPECT_TRUE(welcomeShown());
    // The positive answer and the start of the scan are one step of 0.05 seconds apart, and the
    // welcome has to stay through both.
    EXPECT_FALSE(page->searchStarted()) << "the answer waits one more step";
    ASSERT_TRUE(runUntil([&] { return page->searchStarted(); }));
    EXPECT_TRUE(welcomeShown());
    ASSERT_TRUE(runUntil([&] { return !delegate.results.empty(); }));
    // The flow would leave now; a skip on a page still open after the scan began is result 2.
    page->skipButton().sendAction();
    EXPECT_EQ(delegate.results.back(), KXMusicOnboardingResultSkippedDuringScan);
    page->close();
    page->skipButton().sendAction();
    EXPECT_EQ(delegate.results.back(), KXMusicOnboardingResultSkippedDuringScan) << "nothing once closed";
    // Taken before the delegate is cleared. The scan and its cancelling are then driven straight
    // on the manager, and the count must not move.
    const size_t heard = delegate.results.size();
    page->setDelegate(nullptr);
    context->localPlaylistsManager().scan();
    context->localPlaylistsManager().cancelScan();
    EXPECT_EQ(delegate.results.size(), heard);
}

// With a step of 600 seconds the first check still answers promptly, but the scan that would
// follow one step later never begins, so the skip surely comes before it.
TEST_F(KXMusicOnboardingViewControllerTest, SkippingBeforeTheScanIsResultOne) {
    testsupport::writeFile(libraryPath, kLibraryXml);
    make(600);
    page->open();
    ASSERT_TRUE(runUntil([&] { return page->itunesOperationResult() == true; }));
    page->skipButton().sendAction();
    // Comparing the whole list also shows that the skip reports exactly once.
    EXPECT_EQ(delegate.results, (std::vector<KXMusicOnboardingResult>{KXMusicOnboardingResultSkippedBeforeScan}));
    EXPECT_FALSE(page->searchStarted());
    page->close();
    // Back to the empty optional, which means unknown and not a negative answer.
    EXPECT_EQ(page->itunesOperationResult(), std::nullopt) << "closing forgets the answer";
}

}  // namespace
