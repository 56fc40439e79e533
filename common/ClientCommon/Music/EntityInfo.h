#pragma once
// A cached value together with the generation in which it was stored.

#include <cstdint>

namespace KX {

template <typename T>
struct EntityInfo {
    T entity{};
    int64_t generation = 0;
};

}  // namespace KX
