// A Windows metafile holding one picture, as word processors embed it in RTF: the 22-byte
// placeable header, the metafile header, the window origin and extent, one STRETCHDIB record
// with the picture as an 8-bit device-independent bitmap, and the end record. The bitmap's
// pixels are run-length coded (RLE8), which shrinks a chart's flat areas many times over; a
// picture that the coding would not make smaller keeps them uncompressed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvasta {

// A picture of at most 256 colours: palette entries 0x00RRGGBB, one palette index per pixel,
// rows from the top.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> pixels;
};

// The size of the placeable header that precedes the metafile proper.
inline constexpr std::size_t kPlaceableHeaderSize = 22;

// The metafile bytes: logical units are pixels at 96 per inch, so the picture's bounding box
// is its size in pixels. Throws std::invalid_argument for an empty picture, one larger than
// 32767 pixels either way, more than 256 colours or a pixel count that does not match.
std::string makePlaceableMetafile(const IndexedImage& image);

}  // namespace orvasta
