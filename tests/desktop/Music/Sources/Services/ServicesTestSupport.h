#pragma once
// Helpers of the music services' tests: waits on the main loop for a state
// (never for a time), and a device manager listener that records its notices.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "desktop/Music/Sources/Services/KXMusicDeviceManager.h"
#include "platform/base/EventLoop.h"

namespace servicestest {

// Runs the main loop until PRED holds (generous limit); whether it held.
inline bool runUntil(const std::function<bool()>& pred) {
    return platform::EventLoop::main().runUntil(pred, std::chrono::seconds(60));
}

// Runs everything posted to the main loop so far: a marker posted now runs after it.
inline void deliverPosted() {
    bool reached = false;
    platform::EventLoop::main().post([&reached] { reached = true; });
    ASSERT_TRUE(runUntil([&] { return reached; }));
}

// Records the device manager's notices as "device" and "from -> to".
class ManagerRecorder : public KXMusicDeviceManagerListener {
public:
    void musicDeviceManagerDidChangeDevice(KXMusicDeviceManager&) override {
        heard.push_back("device");
        if (onNotice) onNotice();
    }
    void musicDeviceManagerDidChangeConnectionStatus(KXMusicDeviceManager&, Music::ConnectionStatus from,
                                                     Music::ConnectionStatus to) override {
        heard.push_back(KX::Debug::debugInfo(from) + " -> " + KX::Debug::debugInfo(to));
        if (onNotice) onNotice();
    }
    std::vector<std::string> heard;
    std::function<void()> onNotice;
};

}  // namespace servicestest
