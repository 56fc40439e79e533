// The provider's bounded caches: least recently used entries go first.

#include "desktop/Music/Sources/Artwork/KXArtworkCache.h"

#include <gtest/gtest.h>

namespace {

TEST(KXArtworkCacheTest, EvictsTheLeastRecentlyUsedBeyondItsLimit) {
    KXArtworkCache<int> cache(3);
    for (int i = 0; i < 3; ++i) cache.setObject(std::to_string(i), i);
    EXPECT_EQ(cache.objectForKey("0"), 0);  // now the most recently used
    cache.setObject("3", 3);                // evicts "1"
    EXPECT_FALSE(cache.objectForKey("1").has_value());
    cache.setObject("2", 22);  // replaces, evicts nothing
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.objectForKey("2"), 22);
    for (int i = 4; i < 1000; ++i) cache.setObject(std::to_string(i), i);
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.objectForKey("999"), 999);
    EXPECT_FALSE(cache.objectForKey("0").has_value());
}

}  // namespace
