#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bench/ByteStream.h"

namespace skm {
namespace {

// The stream's sum is what the floor keeps so that no read is dropped: it
// must depend on every byte, at every length and offset.
TEST(ByteStreamTest, SumsEveryByteAtEveryLengthAndOffset) {
    std::vector<unsigned char> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    for (const std::size_t offset : {0u, 1u, 5u, 16u}) {
        for (const std::size_t size : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 200u, 284u}) {
            // Four lanes of 32 bits, each wrapping: word w of the whole
            // 64-byte blocks, read little-endian, into lane w % 4; then the
            // lanes added, and the bytes after the blocks one by one.
            std::uint32_t lanes[4] = {};
            const std::size_t blocks = size / 64 * 64;
            for (std::size_t w = 0; w < blocks / 4; ++w) {
                std::uint32_t word = 0;
                for (int b = 0; b < 4; ++b) {
                    word |= std::uint32_t{bytes[offset + 4 * w + b]} << (8 * b);
                }
                lanes[w % 4] += word;
            }
            std::uint64_t words = 0;
            for (const std::uint32_t lane : lanes) words += lane;
            for (std::size_t i = blocks; i < size; ++i) words += bytes[offset + i];
            EXPECT_EQ(StreamSum(bytes.data() + offset, size), words) << offset << " " << size;
        }
    }
    std::vector<unsigned char> ones(130, 0);
    for (std::size_t i = 0; i < ones.size(); ++i) {
        ones[i] = 1;
        EXPECT_NE(StreamSum(ones.data(), ones.size()), 0u) << i;
        ones[i] = 0;
    }
}

TEST(ByteStreamTest, FillsEveryByteAndNoMore) {
    for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 100u}) {
        std::vector<unsigned char> bytes(size + 2, 0xAB);
        StreamFill(bytes.data() + 1, size, 0x0102030405060708ull);
        EXPECT_EQ(bytes.front(), 0xAB);
        EXPECT_EQ(bytes.back(), 0xAB);
        for (std::size_t i = 1; i + 16 <= size + 1 && i <= size; i += 16) {
            EXPECT_EQ(bytes[i], 0x08) << size;      // the seed's low byte first
            EXPECT_EQ(bytes[i + 4], 0x04) << size;  // then its high word
        }
        for (std::size_t i = (size / 16) * 16 + 1; i <= size; ++i)
            EXPECT_EQ(bytes[i], 0x08) << size;
    }
}

}  // namespace
}  // namespace skm
