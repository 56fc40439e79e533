#pragma once
// Records the login tests share: a music-capable tracker and its store.

#include <future>

#include "common/ClientCommon/Music/Engine/TrackerManager.h"
#include "common/ClientCommon/Site/TrackerInfo.h"

namespace logintest {

inline Site::TrackerInfo musicTracker(const std::string& psk = "00112233445566778899aabbccddeeff") {
    Site::TrackerInfo::Data data;
    data.version = "2";
    data.deviceId = "W1";
    data.wireId = "AABBCCDDEEFF";
    data.ipAddress = "192.0.2.7";
    data.ssid = "home";
    data.psk = psk;
    data.features = {"MUSIC"};
    return Site::TrackerInfo(data);
}

// Waits until the record jobs TRACKERS posted so far have run (a manager
// without a storage runs none: do not call it then).
inline void flushTrackerJobs(Music::TrackerManager& trackers) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    trackers.perfornStorageAction([done] { done->set_value(); });
    future.wait();
}

}  // namespace logintest
