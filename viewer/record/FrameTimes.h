#pragma once

namespace skm {

// Milliseconds from the start to frame `frame` at `fps` frames a second,
// rounded: frame lengths then add up to the true time, however the frame
// rate divides a second.
inline int TimestampMs(int frame, int fps) {
    return static_cast<int>((static_cast<long long>(frame) * 1000 + fps / 2) / fps);
}

}  // namespace skm
