#pragma once

#include <algorithm>
#include <cstddef>

namespace skm {

// The most the C heap (glibc's malloc) takes for one block of `bytes`: the
// bytes and the block's size word, rounded up to 16 and never less than 32,
// and 16 more, which a block keeps when malloc hands out a free one (or
// aligns one) with a remainder too small to be a block of its own. An empty
// vector holds no block, so none for none.
constexpr std::size_t HeapBlockBytes(std::size_t bytes) {
    if (bytes == 0) return 0;
    constexpr std::size_t kSizeWord = sizeof(std::size_t);
    constexpr std::size_t kGrain = 16;
    constexpr std::size_t kLeast = 32;
    return std::max(kLeast, (bytes + kSizeWord + kGrain - 1) / kGrain * kGrain) + kGrain;
}

// The same for `count` elements of `Element` in one block, as a vector of
// that size holds them.
template <class Element>
constexpr std::size_t HeapBlockBytes(std::size_t count) {
    return HeapBlockBytes(count * sizeof(Element));
}

}  // namespace skm
