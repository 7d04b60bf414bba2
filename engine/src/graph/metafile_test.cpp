#include "graph/metafile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvasta {
namespace {

std::uint32_t u16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

TEST(Metafile, HasAValidPlaceableHeaderAndRecordsThatAddUp) {
    IndexedImage image;
    image.width = 3;
    image.height = 2;
    image.palette = {0xFFFFFF, 0x123456};
    image.pixels = {0, 1, 0, 1, 1, 1};
    const std::string wmf = makePlaceableMetafile(image);

    // Placeable header: key, handle, box 0,0,3,2, 96 per inch, reserved, checksum of the ten words before it.
    ASSERT_GE(wmf.size(), kPlaceableHeaderSize);
    EXPECT_EQ(u32(wmf, 0), 0x9AC6CDD7u);
    EXPECT_EQ(u16(wmf, 6), 0u);
    EXPECT_EQ(u16(wmf, 8), 0u);
    EXPECT_EQ(u16(wmf, 10), 3u);
    EXPECT_EQ(u16(wmf, 12), 2u);
    EXPECT_EQ(u16(wmf, 14), 96u);
    std::uint32_t checksum = 0;
    for (std::size_t at = 0; at < 20; at += 2) checksum ^= u16(wmf, at);
    EXPECT_EQ(u16(wmf, 20), checksum);

    // Metafile header, then records whose sizes add up to the file's size, the largest named.
    const std::size_t start = kPlaceableHeaderSize;
    EXPECT_EQ(u16(wmf, start), 1u);
    EXPECT_EQ(u16(wmf, start + 2), 9u);
    EXPECT_EQ(u16(wmf, start + 4), 0x0300u);
    EXPECT_EQ(u32(wmf, start + 6) * 2, wmf.size() - start);
    std::size_t at = start + 18;
    std::uint32_t largest = 0;
    int stretchDibs = 0;
    std::uint32_t function = 0;
    while (at < wmf.size()) {
        const std::uint32_t words = u32(wmf, at);
        ASSERT_GE(words, 3u);
        function = u16(wmf, at + 4);
        largest = std::max(largest, words);
        if (function == 0x0F43) {
            ++stretchDibs;
            EXPECT_EQ(u32(wmf, at + 6), 0x00CC0020u);  // copy the source
            const std::size_t dib = at + 28;
            EXPECT_EQ(u32(wmf, dib), 40u);
            EXPECT_EQ(u32(wmf, dib + 4), 3u);
            EXPECT_EQ(u32(wmf, dib + 8), 2u);
            EXPECT_EQ(u16(wmf, dib + 14), 8u);
            EXPECT_EQ(u32(wmf, dib + 32), 2u);  // colours used
            EXPECT_EQ(wmf.substr(dib + 44, 4), std::string("\x56\x34\x12\0", 4));  // blue, green, red, 0
            // Rows from the bottom, each padded to four bytes.
            EXPECT_EQ(wmf.substr(dib + 48, 8), std::string("\1\1\1\0\0\1\0\0", 8));
            EXPECT_EQ(words * 2, 28 + 48 + 8u);
        }
        at += words * 2;
    }
    EXPECT_EQ(at, wmf.size());
    EXPECT_EQ(function, 0u);  // the end record comes last
    EXPECT_EQ(stretchDibs, 1);
    EXPECT_EQ(u32(wmf, start + 12), largest);
}

TEST(Metafile, RefusesPicturesItCannotHold) {
    IndexedImage empty;
    EXPECT_THROW(makePlaceableMetafile(empty), std::invalid_argument);
    IndexedImage mismatched{2, 2, {0}, {0, 0, 0}};
    EXPECT_THROW(makePlaceableMetafile(mismatched), std::invalid_argument);
}

}  // namespace
}  // namespace orvasta
