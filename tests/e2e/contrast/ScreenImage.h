#pragma once

// A screen as the virtual display keeps it: Xvfb's -fbdir file, an XWD
// image (ZPixmap, 32 bits per pixel) mapped into memory and updated live.

#include <cstdint>
#include <string>
#include <vector>

namespace orbelletest {

struct ScreenImage {
    int width = 0;
    int height = 0;
    // 0xRRGGBB, row after row.
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }

    // Throws std::runtime_error on a file that is no such image.
    static ScreenImage readXwd(const std::string& path);
};

} // namespace orbelletest
