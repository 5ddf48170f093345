#pragma once

namespace skm {

// Whether a number is finite, in a constant expression too: an infinity less
// itself, or a NaN, is a NaN.
constexpr bool IsFinite(double v) { return v - v == 0.0; }

}  // namespace skm
