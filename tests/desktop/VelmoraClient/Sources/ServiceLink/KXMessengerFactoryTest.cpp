// KXMessengerFactory: when the service counts as running, and how often the
// process list is looked through while a dead service's socket is left behind.
// The look itself is counted (and its answer chosen) by the test; the clock
// moves only when the test moves it.

#include "desktop/VelmoraClient/Sources/ServiceLink/KXMessengerFactory.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "desktop/KorvexMacToolkit/KXMessenger.h"
#include "platform/base/Paths.h"
#include "tests/support/standin/StandInService.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kLifetime = KXMessengerFactory::kServiceCheckLifetime;

// A socket file at the service's path that nobody listens on: what a service
// that died leaves behind.
void leaveDeadSocket() {
    const std::string path = platform::Paths::serviceSocketPath();
    platform::Paths::ensureDirectory(path.substr(0, path.find_last_of('/')), 0755);
    ::unlink(path.c_str());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

class MessengerFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        KXMessengerFactory::setServiceCheckForTesting(
            [this] {
                ++looks;
                return running;
            },
            [this] { return now; });
    }
    void TearDown() override {
        KXMessengerFactory::setServiceCheckForTesting(nullptr, nullptr);
        ::unlink(platform::Paths::serviceSocketPath().c_str());
    }
    bool connects() { return KXMessengerFactory::messengerForCurrentConfig() != nullptr; }

    int looks = 0;
    bool running = false;  // what a look through the process list finds
    std::chrono::steady_clock::time_point now{};
};

}  // namespace

TEST_F(MessengerFactoryTest, WithoutTheSocketNoLookAndNoConnection) {
    running = true;
    EXPECT_FALSE(connects());
    EXPECT_EQ(looks, 0);
}

// Every log record asks the factory: with a dead service's socket in place,
// one look serves every record for its lifetime, then the next one looks again.
TEST_F(MessengerFactoryTest, OneLookServesManyCallersWhileTheSocketIsDead) {
    leaveDeadSocket();
    for (int i = 0; i < 200; ++i) EXPECT_FALSE(connects());
    EXPECT_EQ(looks, 1);
    now += kLifetime - 1ms;
    EXPECT_FALSE(connects());
    EXPECT_EQ(looks, 1);
    now += 1ms;
    EXPECT_FALSE(connects());
    EXPECT_EQ(looks, 2);
}

// A service that starts binds its socket anew: it is seen at once, even
// while an answer that it was absent would still serve.
TEST_F(MessengerFactoryTest, AServiceThatStartsIsSeenAtOnce) {
    leaveDeadSocket();
    EXPECT_FALSE(connects());
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    running = true;
    EXPECT_TRUE(connects());
    EXPECT_EQ(looks, 2);
    EXPECT_TRUE(connects());
    EXPECT_EQ(looks, 2) << "the answer serves while the socket stays the same";
}

// A service that dies with its socket left in place: the answer that it runs
// is dropped at the first connection that fails, not kept for its lifetime.
TEST_F(MessengerFactoryTest, AServiceThatDiesIsNoticedAtTheFirstFailedConnection) {
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    running = true;
    EXPECT_TRUE(connects());
    EXPECT_EQ(looks, 1);
    ASSERT_EQ(::kill(service.pid(), SIGKILL), 0);
    service.stop();  // reaps it; the socket stays
    running = false;
    EXPECT_FALSE(connects());
    EXPECT_EQ(looks, 1) << "the kept answer is tried once";
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(connects());
    EXPECT_EQ(looks, 2);
}

namespace {

// With the real look through the process list, against the stand-in service.
class MessengerFactoryWithServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.start()); }
    testsupport::StandInService service;
};

// A connection the factory made, held as a session holds it.
struct Session {
    std::shared_ptr<KXMessenger> messenger;
    bool open() {
        messenger = KXMessengerFactory::messengerForCurrentConfig();
        return messenger != nullptr;
    }
};

}  // namespace

TEST_F(MessengerFactoryWithServiceTest, FactoryAnswersNullWhenTheServiceIsGone) {
    Session s;
    ASSERT_TRUE(s.open());
    service.stop();
    EXPECT_EQ(KXMessengerFactory::messengerForCurrentConfig(), nullptr);
}
