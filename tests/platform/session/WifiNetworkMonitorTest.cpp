// The Wi-Fi network's name read from NetworkManager over the system bus: a
// stand-in NetworkManager on a private bus daemon that DBUS_SYSTEM_BUS_ADDRESS
// names, with and without Wi-Fi, a name that changes, and no NetworkManager.

#include "platform/session/WifiNetworkMonitor.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/EventLoop.h"
#include "tests/support/SystemBusDaemon.h"
#include "tests/support/networkmanager/NetworkManagerStandIn.h"

namespace {

using namespace std::chrono_literals;

// A private bus daemon that the system bus address names for the test's span.
class FakeSystemBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (address_.empty()) GTEST_SKIP() << "dbus-daemon is not available";
    }
    std::optional<std::string> ssid(const platform::WifiNetworkMonitor& monitor) {
        auto answer = monitor.ssid();
        EXPECT_TRUE(answer.hasValue());
        return answer ? *answer : std::nullopt;
    }

    testsupport::SystemBusDaemon bus_;
    const std::string address_ = bus_.address();
};

TEST_F(FakeSystemBus, NamesTheWifiNetworkAndNothingWithoutOne) {
    testsupport::NetworkManagerStandIn networkManager;
    ASSERT_TRUE(networkManager.start(address_));
    platform::WifiNetworkMonitor monitor;
    EXPECT_TRUE(monitor.listening().hasValue());
    const struct {
        std::optional<std::string> network;
        std::optional<std::string> shown;
    } cases[] = {
        {"Kitchen 5G", "Kitchen 5G"},
        {std::nullopt, std::nullopt},  // wired only
        {"", std::nullopt},            // an access point without a name
        {std::string(40, 'x'), std::string(32, 'x')},
        {std::string("caf\xe9", 4), "caf\xef\xbf\xbd"},  // Latin-1 bytes made valid UTF-8
    };
    for (const auto& c : cases) {
        networkManager.setNetwork(c.network);
        EXPECT_EQ(ssid(monitor), c.shown) << c.network.value_or("(wired)");
    }
}

TEST_F(FakeSystemBus, TellsChangesOnTheMainLoop) {
    testsupport::NetworkManagerStandIn networkManager;
    ASSERT_TRUE(networkManager.start(address_));
    int changes = 0;
    platform::WifiNetworkMonitor monitor([&] {
        EXPECT_TRUE(platform::isMainThread());
        ++changes;
    });
    networkManager.setNetwork("Office");
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return changes > 0; }, 20s));
    EXPECT_EQ(ssid(monitor), "Office");
}

TEST_F(FakeSystemBus, NoNetworkManagerIsNoNameNotAnError) {
    platform::WifiNetworkMonitor monitor;
    EXPECT_EQ(ssid(monitor), std::nullopt);
    // It appears later: the owner's arrival is told, and its network is read.
    int changes = 0;
    platform::WifiNetworkMonitor watching([&] { ++changes; });
    testsupport::NetworkManagerStandIn networkManager;
    ASSERT_TRUE(networkManager.start(address_));
    networkManager.setNetwork("Garden");
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return changes > 0; }, 20s));
    EXPECT_EQ(ssid(watching), "Garden");
}

TEST(WifiNetworkMonitor, UnreachableBusIsAnError) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmora-no-bus", 1);
    platform::WifiNetworkMonitor monitor;
    EXPECT_FALSE(monitor.listening().hasValue());
    auto answer = monitor.ssid();
    ASSERT_FALSE(answer.hasValue());
    EXPECT_EQ(answer.error().domain, "platform.DBus");
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
