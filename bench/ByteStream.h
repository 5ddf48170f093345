#pragma once

#include <cstddef>
#include <cstdint>

namespace skm {

// Memory streamed as fast as plain code can: every byte of `size` at `data`
// added into 16-byte lanes (four of them, so that no add waits on another),
// the lanes folded into the sum returned. The sum depends on every byte, so
// the compiler can drop none of the reads.
std::uint64_t StreamSum(const void* data, std::size_t size);

// `size` bytes at `data` written 16 bytes at a time from `seed`'s bytes.
void StreamFill(void* data, std::size_t size, std::uint64_t seed);

}  // namespace skm
