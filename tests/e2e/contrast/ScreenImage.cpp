/*
 * Reads an XWD screen dump whole into memory, decodes its 25 big-endian header fields and accepts
 * only a 32-bit ZPixmap image. The pixel data begins after the header and the colour map; each
 * pixel is read in the byte order the header gives and repacked as 0xRRGGBB through the header's
 * red, green and blue masks.
 */
#include "ScreenImage.h"

#include <bit>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace orbelletest {
namespace {

// The XWD header is 25 big-endian 32-bit fields (100 bytes), so smaller files are refused before
// any field is read.
constexpr std::size_t kHeaderFields = 25;
constexpr std::uint32_t kZPixmap = 2;
// Colour map entries are skipped, not read: only their count times this size moves the pixel
// start.
constexpr std::size_t kColourEntryBytes = 12;

// The caller must make sure bytes at, at+1, at+2 and at+3 all exist.
std::uint32_t bigEndian(const std::vector<unsigned char>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The mask's bits moved down to 0..255.
std::uint32_t channel(std::uint32_t value, std::uint32_t mask) {
    if (mask == 0)
        return 0;
    // For example, value 0x00AB1234 with mask 0x00FF0000 gives 0x00AB0000 shifted down 16, that is
    // 0xAB; a mask wider than 8 bits keeps only the low 8 bits after the shift.
    return ((value & mask) >> std::countr_zero(mask)) & 0xFF;
}

} // namespace

ScreenImage ScreenImage::readXwd(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < kHeaderFields * 4)
        throw std::runtime_error(path + ": no XWD header");
    std::uint32_t field[kHeaderFields];
    for (std::size_t i = 0; i < kHeaderFields; ++i)
        field[i] = bigEndian(bytes, i * 4);
    const std::uint32_t headerSize = field[0], format = field[2], width = field[4], height = field[5];
    const std::uint32_t byteOrder = field[7], bitsPerPixel = field[11], bytesPerLine = field[12];
    const std::uint32_t redMask = field[14], greenMask = field[15], blueMask = field[16], colours = field[19];
    // Rows may be padded, so bytesPerLine only has to hold width four-byte pixels.
    if (format != kZPixmap || bitsPerPixel != 32 || width == 0 || height == 0 || bytesPerLine < width * 4)
        throw std::runtime_error(path + ": not a 32-bit ZPixmap XWD image");
    // headerSize covers the fixed fields and whatever follows them, so the colour map and then the
    // pixels start from there.
    const std::size_t start = headerSize + static_cast<std::size_t>(colours) * kColourEntryBytes;
    // Every row, padding included, must lie inside the file before any pixel is read.
    if (bytes.size() < start + static_cast<std::size_t>(bytesPerLine) * height)
        throw std::runtime_error(path + ": shorter than its pixels");
    ScreenImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Rows step by bytesPerLine, so any row padding is skipped.
            const std::size_t at = start + static_cast<std::size_t>(y) * bytesPerLine + x * 4;
            // LSBFirst (0) or MSBFirst.
            const std::uint32_t value =
                byteOrder == 0 ? (static_cast<std::uint32_t>(bytes[at + 3]) << 24 | bytes[at + 2] << 16 |
                                  bytes[at + 1] << 8 | bytes[at])
                               : bigEndian(bytes, at);
            // Stored row after row without padding, the layout that at(x, y) reads.
            image.pixels[static_cast<std::size_t>(y) * width + x] =
                channel(value, redMask) << 16 | channel(value, greenMask) << 8 | channel(value, blueMask);
        }
    }
    return image;
}

} // namespace orbelletest
