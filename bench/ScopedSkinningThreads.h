#pragma once

#include "skm/mesh/SkinnedMesh.h"

namespace skm {

// Skins on `threads` threads for as long as it lives, then gives back the
// count it found: a benchmark sets the count it measures itself, and leaves
// the next one none of its own.
class ScopedSkinningThreads {
public:
    explicit ScopedSkinningThreads(int threads) : found_(SkinningThreads()) {
        SetSkinningThreads(threads);
    }
    ~ScopedSkinningThreads() { SetSkinningThreads(found_); }
    ScopedSkinningThreads(const ScopedSkinningThreads&) = delete;
    ScopedSkinningThreads& operator=(const ScopedSkinningThreads&) = delete;

private:
    int found_;
};

}  // namespace skm
