// Test support for pictures: a GIF or PNG file decoded by the drawing library, and the
// pixel-for-pixel comparison of two pictures by their colours (so two palettes in another
// order still compare equal).
#pragma once

#include <gd.h>

#include <string>

namespace orvasta::test {

class DecodedPicture {
public:
    // Bytes of a GIF or PNG file; an empty or unreadable one decodes to nothing (get() null).
    explicit DecodedPicture(std::string bytes) : m_bytes(std::move(bytes)) {
        const int size = static_cast<int>(m_bytes.size());
        if (m_bytes.starts_with("\x89PNG"))
            m_image = gdImageCreateFromPngPtr(size, m_bytes.data());
        else if (m_bytes.starts_with("GIF"))
            m_image = gdImageCreateFromGifPtr(size, m_bytes.data());
    }
    ~DecodedPicture() {
        if (m_image) gdImageDestroy(m_image);
    }
    DecodedPicture(const DecodedPicture&) = delete;
    DecodedPicture& operator=(const DecodedPicture&) = delete;
    gdImagePtr get() const { return m_image; }

private:
    std::string m_bytes;
    gdImagePtr m_image = nullptr;
};

// "" when the two pictures have the same size and colour at every pixel, else what differs.
inline std::string pictureDifference(const DecodedPicture& expected, const DecodedPicture& actual) {
    const gdImagePtr a = expected.get(), b = actual.get();
    if (!a || !b) return a ? "no picture to compare" : "no picture to compare with";
    if (gdImageSX(a) != gdImageSX(b) || gdImageSY(a) != gdImageSY(b))
        return "size " + std::to_string(gdImageSX(b)) + "x" + std::to_string(gdImageSY(b)) + " instead of " +
               std::to_string(gdImageSX(a)) + "x" + std::to_string(gdImageSY(a));
    int count = 0, firstX = 0, firstY = 0;
    for (int y = 0; y < gdImageSY(a); ++y)
        for (int x = 0; x < gdImageSX(a); ++x) {
            const int ca = gdImageGetTrueColorPixel(a, x, y), cb = gdImageGetTrueColorPixel(b, x, y);
            if (gdTrueColorGetRed(ca) == gdTrueColorGetRed(cb) && gdTrueColorGetGreen(ca) == gdTrueColorGetGreen(cb) &&
                gdTrueColorGetBlue(ca) == gdTrueColorGetBlue(cb))
                continue;
            if (count++ == 0) {
                firstX = x;
                firstY = y;
            }
        }
    if (count == 0) return {};
    return std::to_string(count) + " pixels differ, the first at " + std::to_string(firstX) + "," + std::to_string(firstY);
}

}  // namespace orvasta::test
