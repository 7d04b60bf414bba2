#include "graph/metafile.h"

#include <stdexcept>

namespace orvasta {

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::uint16_t kUnitsPerInch = 96;
constexpr std::uint16_t kSetWindowOrg = 0x020B;
constexpr std::uint16_t kSetWindowExt = 0x020C;
constexpr std::uint16_t kStretchDib = 0x0F43;
constexpr std::uint32_t kSourceCopy = 0x00CC0020;

class Bytes {
public:
    void u16(std::uint32_t v) {
        m_out += static_cast<char>(v & 0xFF);
        m_out += static_cast<char>((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void byte(std::uint8_t v) { m_out += static_cast<char>(v); }
    std::size_t size() const { return m_out.size(); }
    std::string& str() { return m_out; }

private:
    std::string m_out;
};

// The picture as a device-independent bitmap: header, palette, rows from the bottom, each
// padded to four bytes.
std::string dib(const IndexedImage& image) {
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(image.width) + 3) & ~3u;
    Bytes b;
    b.u32(40);  // header size
    b.u32(static_cast<std::uint32_t>(image.width));
    b.u32(static_cast<std::uint32_t>(image.height));
    b.u16(1);  // planes
    b.u16(8);  // bits per pixel
    b.u32(0);  // no compression
    b.u32(rowBytes * static_cast<std::uint32_t>(image.height));
    b.u32(3780);  // 96 pixels per inch, in pixels per metre
    b.u32(3780);
    b.u32(static_cast<std::uint32_t>(image.palette.size()));
    b.u32(0);
    for (std::uint32_t rgb : image.palette) {
        b.byte(rgb & 0xFF);
        b.byte((rgb >> 8) & 0xFF);
        b.byte((rgb >> 16) & 0xFF);
        b.byte(0);
    }
    for (int y = image.height - 1; y >= 0; --y) {
        const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
        for (int x = 0; x < image.width; ++x) b.byte(row[x]);
        for (std::uint32_t pad = static_cast<std::uint32_t>(image.width); pad < rowBytes; ++pad) b.byte(0);
    }
    return std::move(b.str());
}

}  // namespace

std::string makePlaceableMetafile(const IndexedImage& image) {
    if (image.width <= 0 || image.height <= 0 || image.width > 32767 || image.height > 32767)
        throw std::invalid_argument("metafile picture size out of range");
    if (image.palette.empty() || image.palette.size() > 256) throw std::invalid_argument("metafile palette size");
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        throw std::invalid_argument("metafile pixel count");

    const std::string bitmap = dib(image);
    const std::uint32_t stretchWords = static_cast<std::uint32_t>((3 + 2 + 1 + 8) + bitmap.size() / 2);
    const std::uint32_t totalWords = 9 + 5 + 5 + stretchWords + 3;

    Bytes out;
    // Placeable header: key, handle, bounding box, units per inch, reserved, checksum.
    const std::uint16_t words[10] = {
        static_cast<std::uint16_t>(kPlaceableKey & 0xFFFF),
        static_cast<std::uint16_t>(kPlaceableKey >> 16),
        0,
        0,
        0,
        static_cast<std::uint16_t>(image.width),
        static_cast<std::uint16_t>(image.height),
        kUnitsPerInch,
        0,
        0,
    };
    std::uint16_t checksum = 0;
    for (std::uint16_t w : words) {
        out.u16(w);
        checksum ^= w;
    }
    out.u16(checksum);

    // Metafile header: in memory, 9 words, version 3.0, size, no objects, largest record.
    out.u16(1);
    out.u16(9);
    out.u16(0x0300);
    out.u32(totalWords);
    out.u16(0);
    out.u32(stretchWords);
    out.u16(0);

    out.u32(5);
    out.u16(kSetWindowOrg);
    out.u16(0);  // y
    out.u16(0);  // x
    out.u32(5);
    out.u16(kSetWindowExt);
    out.u16(static_cast<std::uint32_t>(image.height));
    out.u16(static_cast<std::uint32_t>(image.width));

    out.u32(stretchWords);
    out.u16(kStretchDib);
    out.u32(kSourceCopy);
    out.u16(0);  // the palette holds RGB colours
    out.u16(static_cast<std::uint32_t>(image.height));  // source height, width, y, x
    out.u16(static_cast<std::uint32_t>(image.width));
    out.u16(0);
    out.u16(0);
    out.u16(static_cast<std::uint32_t>(image.height));  // destination height, width, y, x
    out.u16(static_cast<std::uint32_t>(image.width));
    out.u16(0);
    out.u16(0);
    out.str() += bitmap;

    out.u32(3);  // end of the metafile
    out.u16(0);
    return std::move(out.str());
}

}  // namespace orvasta
