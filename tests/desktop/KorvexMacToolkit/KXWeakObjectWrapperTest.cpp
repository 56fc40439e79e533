#include "desktop/KorvexMacToolkit/KXWeakObjectWrapper.h"

#include <gtest/gtest.h>

#include <unordered_set>

// Wrappers are equal and hash alike for one object, whatever its value.
TEST(KXWeakObjectWrapper, StandsForTheObjectNotItsValue) {
    int a = 1, b = 1;
    std::unordered_set<KXWeakObjectWrapper<int>> set{KXWeakObjectWrapper<int>::wrapperForObject(&a)};
    EXPECT_EQ(set.count(KXWeakObjectWrapper<int>(&a)), 1u);
    EXPECT_EQ(set.count(KXWeakObjectWrapper<int>(&b)), 0u);  // the same value is another object
}
