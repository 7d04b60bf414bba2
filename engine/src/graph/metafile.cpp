#include "graph/metafile.h"

#include <stdexcept>
#include <vector>

namespace orvasta {

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::uint16_t kUnitsPerInch = 96;
constexpr std::uint16_t kSetWindowOrg = 0x020B;
constexpr std::uint16_t kSetWindowExt = 0x020C;
constexpr std::uint16_t kStretchDib = 0x0F43;
constexpr std::uint32_t kSourceCopy = 0x00CC0020;
constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kRle8 = 1;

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

// The longest run of one index that starts at x, at most 255 (the most one RLE8 code holds).
int runAt(const std::uint8_t* row, int x, int width) {
    int end = x + 1;
    while (end < width && end - x < 255 && row[end] == row[x]) ++end;
    return end - x;
}

// One row as RLE8 codes: runs of one index as (count, index), stretches of short runs as
// absolute blocks (0, count, indexes, padded to a whole word). Which runs go into blocks is
// chosen for the fewest bytes over the row, a block holding whole runs.
void rleRow(const std::uint8_t* row, int width, Bytes& out) {
    struct Run {
        int start, length;
    };
    std::vector<Run> runs;
    for (int x = 0; x < width; x += runs.back().length) runs.push_back({x, runAt(row, x, width)});
    // cost[k]: the fewest bytes for runs k.. to the row's end; end[k]: the run after the
    // first code or block of that choice, blocks marked by block[k].
    const std::size_t n = runs.size();
    std::vector<std::size_t> cost(n + 1, 0), end(n + 1, n);
    std::vector<bool> block(n + 1, false);
    for (std::size_t k = n; k-- > 0;) {
        cost[k] = 2 + cost[k + 1];
        end[k] = k + 1;
        int length = 0;
        for (std::size_t m = k; m < n && (length += runs[m].length) <= 255; ++m) {
            if (length < 3) continue;  // a block holds at least three
            const std::size_t c = 2 + static_cast<std::size_t>(length + length % 2) + cost[m + 1];
            if (c < cost[k]) {
                cost[k] = c;
                end[k] = m + 1;
                block[k] = true;
            }
        }
    }
    for (std::size_t k = 0; k < n; k = end[k]) {
        if (!block[k]) {
            out.byte(static_cast<std::uint8_t>(runs[k].length));
            out.byte(row[runs[k].start]);
            continue;
        }
        const int from = runs[k].start;
        const int to = end[k] < n ? runs[end[k]].start : width;
        out.byte(0);
        out.byte(static_cast<std::uint8_t>(to - from));
        for (int x = from; x < to; ++x) out.byte(row[x]);
        if ((to - from) % 2 != 0) out.byte(0);
    }
}

// The pixels as RLE8 codes, rows from the bottom: an end-of-line code after each row, the
// last one ending with the end-of-bitmap code instead.
std::string rle8(const IndexedImage& image) {
    Bytes b;
    for (int y = image.height - 1; y >= 0; --y) {
        rleRow(image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width), image.width, b);
        b.byte(0);
        b.byte(y == 0 ? 1 : 0);
    }
    return std::move(b.str());
}

// The pixels uncompressed, rows from the bottom, each padded to four bytes.
std::string plainRows(const IndexedImage& image) {
    const std::size_t rowBytes = (static_cast<std::size_t>(image.width) + 3) & ~std::size_t{3};
    std::string out;
    out.reserve(rowBytes * static_cast<std::size_t>(image.height));
    for (int y = image.height - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const char*>(image.pixels.data()) +
                          static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
        out.append(row, static_cast<std::size_t>(image.width));
        out.append(rowBytes - static_cast<std::size_t>(image.width), '\0');
    }
    return out;
}

// The picture as a device-independent bitmap: header, palette, then the pixels in RLE8
// codes, or uncompressed when the codes would not be smaller (a picture without runs).
std::string dib(const IndexedImage& image) {
    std::string pixels = rle8(image);
    std::uint32_t compression = kRle8;
    if (std::string plain = plainRows(image); plain.size() <= pixels.size()) {
        pixels = std::move(plain);
        compression = kUncompressed;
    }
    Bytes b;
    b.u32(40);  // header size
    b.u32(static_cast<std::uint32_t>(image.width));
    b.u32(static_cast<std::uint32_t>(image.height));
    b.u16(1);  // planes
    b.u16(8);  // bits per pixel
    b.u32(compression);
    b.u32(static_cast<std::uint32_t>(pixels.size()));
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
    return std::move(b.str()) + pixels;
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
