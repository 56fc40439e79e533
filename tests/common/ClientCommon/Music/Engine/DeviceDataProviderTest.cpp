// The device data provider: which publications reach the listeners, and what
// a listener may do from inside its report.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/ClientCommon/Music/Engine/DeviceDataProvider.h"

namespace {

using Music::DeviceData;
using Music::DeviceDataPtr;

// Notes what the provider holds at the moment of each report, not what it holds later. Entry i of
// seen and entry i of senders belong to the same report.
class Recorder : public Music::DeviceDataProvider::Listener {
public:
    void onDataChanged(const std::shared_ptr<Music::DeviceDataProvider>& provider) override {
        seen.push_back(provider ? provider->getDeviceData() : nullptr);
        // Kept as a bare address for comparison only, so the recorder does not prolong the
        // provider's life.
        senders.push_back(provider.get());
        // Runs after the report is noted, so a hook that unregisters this very recorder still
        // leaves the report counted.
        if (inside) inside();
    }
    std::vector<DeviceDataPtr> seen;
    std::vector<const void*> senders;
    std::function<void()> inside;
};

// Makes a fresh collection on each call. Two calls give separate objects with equal contents,
// which the publication test relies on.
Music::RemotePlaylistsCollection onePlaylist() {
    Music::RemotePlaylist::Builder builder;
    builder.playlist().description().name = "Morning";
    builder.playlist().description().identity.uniqueIdentifier_ = "P1";
    Music::RemotePlaylistsCollection playlists;
    playlists.insertPlaylist(builder.buildRemotePlaylist());
    return playlists;
}

TEST(DeviceData, HoldsACopyOfWhatItWasMadeFrom) {
    auto playlists = onePlaylist();
    const auto storage = Music::StorageInfo::createPtr(2000, {});
    const DeviceDataPtr data = DeviceData::create(playlists, storage);
    // Changes the source collection after creation; the data must still hold its one playlist.
    playlists.removePlaylist("P1");
    EXPECT_EQ(data->getPlaylists().size(), 1u);
    EXPECT_EQ(data->getStorageInfo(), storage);
    EXPECT_EQ(DeviceData::create({}, nullptr)->getPlaylists().calculateTotalDataSize(), 0u);
    EXPECT_EQ(DeviceData::create({}, nullptr)->getStorageInfo(), nullptr);
}

TEST(DeviceDataProvider, PublicationsAndTheirReports) {
    const auto provider = Music::MutableDeviceDataProvider::createPtr();
    EXPECT_EQ(provider->getDeviceData(), nullptr);
    const auto listener = std::make_shared<Recorder>();
    provider->registerListener(listener);
    provider->registerListener(listener);  // once per object
    provider->registerListener(nullptr);

    const DeviceDataPtr a = DeviceData::create(onePlaylist(), nullptr);
    // Same contents as a but another object, to tell comparison by address from comparison by
    // value.
    const DeviceDataPtr equalToA = DeviceData::create(onePlaylist(), nullptr);
    struct Step {
        const char* what;
        DeviceDataPtr published;
        std::size_t reports;
    };
    // The reports column is a running total, not a count per step. It goes 0, 1, 1, 2, 3, 3:
    // publishing the current pointer again adds nothing, while a new object with equal contents or
    // a change back to null adds one.
    const Step steps[] = {
        {"null while nothing is current", nullptr, 0}, {"a first picture", a, 1},    {"the very same object", a, 1},
        {"equal contents, new object", equalToA, 2},   {"back to null", nullptr, 3}, {"null again", nullptr, 3},
    };
    for (const Step& s : steps) {
        provider->setDeviceData(s.published);
        EXPECT_EQ(provider->getDeviceData(), s.published) << s.what;
        EXPECT_EQ(listener->seen.size(), s.reports) << s.what;
        // The first step reports nothing, and back() on an empty vector is undefined.
        if (!listener->seen.empty()) {
            EXPECT_EQ(listener->seen.back(), provider->getDeviceData()) << s.what;
        }
    }
    for (const void* sender : listener->senders) EXPECT_EQ(sender, provider.get());

    provider->unregisterListener(listener);
    provider->unregisterListener(nullptr);
    // Null is current here, so publishing a is a real change that would bring a fourth report if
    // the listener were still registered.
    provider->setDeviceData(a);
    EXPECT_EQ(listener->seen.size(), 3u);
}

TEST(DeviceDataProvider, ListenersMayChangeTheSetFromInsideTheirReport) {
    const auto provider = Music::MutableDeviceDataProvider::createPtr();
    const auto first = std::make_shared<Recorder>();
    const auto second = std::make_shared<Recorder>();
    const auto late = std::make_shared<Recorder>();
    // Each removes both and adds the late one: the publication still reaches
    // the two registered when it began, and not the late one.
    const auto churn = [&] {
        provider->unregisterListener(first);
        provider->unregisterListener(second);
        provider->registerListener(late);
    };
    first->inside = churn;
    second->inside = churn;
    provider->registerListener(first);
    provider->registerListener(second);
    // Runs churn twice, once from each recorder. The second run finds both already removed and
    // late already registered, so repeated calls have to be harmless.
    provider->setDeviceData(DeviceData::create({}, nullptr));
    EXPECT_EQ(first->seen.size(), 1u);
    EXPECT_EQ(second->seen.size(), 1u);
    EXPECT_TRUE(late->seen.empty());
    provider->setDeviceData(DeviceData::create({}, nullptr));
    EXPECT_EQ(first->seen.size(), 1u);
    // One report although churn registered late twice, since an object counts once in the set.
    EXPECT_EQ(late->seen.size(), 1u);
}

}  // namespace
