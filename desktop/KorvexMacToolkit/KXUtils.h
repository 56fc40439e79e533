#pragma once
// Collection helpers of the desktop layer.

#include <unordered_set>
#include <vector>

namespace KXUtils {

// The items in their order, each kept only at its first occurrence.
template <typename T>
std::vector<T> arrayWithoutDuplicates(const std::vector<T>& items) {
    std::unordered_set<T> seen;
    std::vector<T> out;
    out.reserve(items.size());
    for (const T& item : items) {
        if (seen.insert(item).second) out.push_back(item);
    }
    return out;
}

// Whether both hold the same items, order and repeats ignored.
template <typename T>
bool areArraysHaveSimilarItems(const std::vector<T>& array1, const std::vector<T>& array2) {
    return std::unordered_set<T>(array1.begin(), array1.end()) == std::unordered_set<T>(array2.begin(), array2.end());
}

}  // namespace KXUtils
