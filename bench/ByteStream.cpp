/*
 * Sums or fills a block of memory 16 bytes at a time, then finishes byte by byte whatever does not
 * fill a whole step. The two functions share no state and accept any size, zero included.
 */
#include "bench/ByteStream.h"

#include <cstring>

namespace skm {

namespace {

// GCC's and Clang's portable vectors: SSE2 on x86-64, NEON elsewhere.
using Lanes = std::uint32_t __attribute__((vector_size(16)));

// Copying through memcpy lets `at` have any alignment, which a cast to a Lanes pointer would not.
Lanes Load(const unsigned char* at) {
    Lanes v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

}  // namespace

std::uint64_t StreamSum(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    Lanes a = {};
    Lanes b = {};
    Lanes c = {};
    Lanes d = {};
    std::size_t at = 0;
    for (; at + 64 <= size; at += 64) {
        a += Load(bytes + at);
        b += Load(bytes + at + 16);
        c += Load(bytes + at + 32);
        d += Load(bytes + at + 48);
    }
    // Lane sums wrap modulo 2^32; only the folding into `total` is 64 bits wide.
    const Lanes sum = (a + b) + (c + d);
    std::uint64_t total = 0;
    for (int lane = 0; lane < 4; ++lane) total += sum[lane];
    for (; at < size; ++at) total += bytes[at];
    return total;
}

void StreamFill(void* data, std::size_t size, std::uint64_t seed) {
    auto* bytes = static_cast<unsigned char*>(data);
    const Lanes value = {static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                         static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
    std::size_t at = 0;
    for (; at + 16 <= size; at += 16) std::memcpy(bytes + at, &value, sizeof value);
    // The tail repeats the seed's lowest byte rather than continuing the pattern: for 20 bytes,
    // one 16-byte store, then that byte four times.
    for (; at < size; ++at) bytes[at] = static_cast<unsigned char>(seed);
}

}  // namespace skm
