#include "graph/metafile.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvasta {
namespace {

std::uint32_t u16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// The bitmap of the metafile's STRETCHDIB record ("" when there is none).
std::string stretchDib(const std::string& wmf) {
    for (std::size_t at = kPlaceableHeaderSize + 18; at + 6 <= wmf.size();) {
        const std::uint32_t words = u32(wmf, at);
        if (words < 3) break;
        if (u16(wmf, at + 4) == 0x0F43) return wmf.substr(at + 28, words * 2 - 28);
        at += words * 2;
    }
    return {};
}

TEST(Metafile, HasAValidPlaceableHeaderAndRecordsThatAddUp) {
    // So small a picture is stored uncompressed: run-length codes would be longer.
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
            EXPECT_EQ(u32(wmf, dib + 16), 0u);  // no compression
            EXPECT_EQ(u32(wmf, dib + 20), 8u);  // image size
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

// Pictures of every kind of row: long flat runs (longer than one code holds), stripes of
// short runs, odd and even stretches of differing pixels between runs, a single column, and
// noise that no run-length coding shrinks. Each must come back pixel for pixel through
// another program's reader of the bitmap, and take the coded form only where it is smaller.
TEST(Metafile, TheBitmapComesBackPixelForPixelThroughAnotherReader) {
    struct Case {
        const char* name;
        int width, height;
        std::uint8_t (*pixel)(int x, int y);
        bool coded;
    };
    const Case cases[] = {
        {"flat, runs longer than 255", 600, 40, [](int, int y) -> std::uint8_t { return y < 20 ? 3 : 7; }, true},
        {"columns and an axis", 560, 360,
         [](int x, int y) -> std::uint8_t { return x == 40 || y == 300 ? 1 : (x / 50) % 2 && y > 100 ? 5 : 0; }, true},
        {"stretches of 3, 4 and 5 differing pixels", 97, 30,
         [](int x, int y) -> std::uint8_t { return (x % 20) < 3 + y % 3 ? static_cast<std::uint8_t>(x % 20 + 10) : 2; },
         true},
        {"pairs", 64, 8, [](int x, int) -> std::uint8_t { return static_cast<std::uint8_t>(x / 2 % 2); }, false},
        {"one column, as long coded as plain", 1, 50,
         [](int, int y) -> std::uint8_t { return static_cast<std::uint8_t>(y / 10); }, false},
        {"narrow", 9, 50, [](int x, int y) -> std::uint8_t { return static_cast<std::uint8_t>(x < 8 ? y : 200); }, true},
        {"noise", 300, 20,
         [](int x, int y) -> std::uint8_t { return static_cast<std::uint8_t>((x * 7919 + y * 104729) % 251); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexedImage image;
        image.width = c.width;
        image.height = c.height;
        for (std::uint32_t i = 0; i < 256; ++i) image.palette.push_back(i * 0x010305 & 0xFFFFFF);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) image.pixels.push_back(c.pixel(x, y));
        const std::string wmf = makePlaceableMetafile(image);
        const std::string dib = stretchDib(wmf);
        ASSERT_GT(dib.size(), 40u + 1024u);
        EXPECT_EQ(u32(dib, 16), c.coded ? 1u : 0u);
        EXPECT_EQ(u32(dib, 20), dib.size() - 40 - 1024);  // the image size names the pixel bytes
        const std::size_t plain = static_cast<std::size_t>((c.width + 3) / 4 * 4) * static_cast<std::size_t>(c.height);
        EXPECT_LE(u32(dib, 20), plain);
        EXPECT_EQ(dib.size() % 2, 0u);  // records are whole words

        // As a bitmap file: its header, then the record's bitmap.
        std::string bmp = "BM";
        for (std::uint32_t v : {static_cast<std::uint32_t>(14 + dib.size()), 0u, 14u + 40u + 1024u})
            for (int shift = 0; shift < 32; shift += 8) bmp += static_cast<char>(v >> shift & 0xFF);
        bmp += dib;
        gdImagePtr read = gdImageCreateFromBmpPtr(static_cast<int>(bmp.size()), bmp.data());
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(gdImageSX(read), c.width);
        ASSERT_EQ(gdImageSY(read), c.height);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const int p = gdImageGetPixel(read, x, y);
                const std::uint32_t rgb = static_cast<std::uint32_t>(gdImageRed(read, p)) << 16 |
                                          static_cast<std::uint32_t>(gdImageGreen(read, p)) << 8 |
                                          static_cast<std::uint32_t>(gdImageBlue(read, p));
                if (rgb != image.palette[c.pixel(x, y)] && wrong++ < 3) ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
        gdImageDestroy(read);
    }
}

TEST(Metafile, RefusesPicturesItCannotHold) {
    IndexedImage empty;
    EXPECT_THROW(makePlaceableMetafile(empty), std::invalid_argument);
    IndexedImage mismatched{2, 2, {0}, {0, 0, 0}};
    EXPECT_THROW(makePlaceableMetafile(mismatched), std::invalid_argument);
}

}  // namespace
}  // namespace orvasta
