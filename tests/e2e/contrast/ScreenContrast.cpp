/*
 * Finds marks in the light picture and measures each against its surroundings in both pictures.
 * flatPixels marks surface pixels of the light picture. marks() groups the other pixels with a
 * flood fill that bridges small gaps, takes the commonest flat colour in a ring around each group
 * as its background, and trims the group to the pixels that differ from it (inkBox). Size and
 * light-contrast limits then drop groups. The dark background is read in the same ring. strongest
 * gives the best pixel contrast in each picture, and unreadableInDark keeps the marks whose dark
 * value is below readable.
 */
#include "ScreenContrast.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>

namespace orbelletest {
namespace {

// Converts an sRGB channel to linear light. For 0x2E (46), 46/255 ≈ 0.180 is above the threshold,
// so ((0.180 + 0.055) / 1.055)^2.4 ≈ 0.027.
double linear(std::uint32_t channel) {
    const double value = channel / 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(std::uint32_t colour) {
    // Colours are 0xRRGGBB; the byte above red is ignored. White gives 1.0 and black 0.
    return 0.2126 * linear(colour >> 16 & 0xFF) + 0.7152 * linear(colour >> 8 & 0xFF) + 0.0722 * linear(colour & 0xFF);
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    // Colours are near when no channel differs by more than the tolerance. With 2, 0xFAFAFA and
    // 0xF8F8F8 are near, but 0xFAFAFA and 0xF7F7F7 are not.
    for (int shift : {16, 8, 0}) {
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > tolerance)
            return false;
    }
    return true;
}

// A pixel whose eight neighbours all have its colour: part of a surface.
std::vector<bool> flatPixels(const ScreenImage& image, int tolerance) {
    // Pixels on the picture's outer rows and columns are never tested and stay flat, so no mark
    // starts or spreads there.
    std::vector<bool> flat(image.pixels.size(), true);
    for (int y = 1; y + 1 < image.height; ++y) {
        for (int x = 1; x + 1 < image.width; ++x) {
            const std::uint32_t centre = image.at(x, y);
            bool same = true;
            // Stops at the first neighbour that differs.
            for (int dy = -1; dy <= 1 && same; ++dy)
                for (int dx = -1; dx <= 1 && same; ++dx)
                    same = near(centre, image.at(x + dx, y + dy), tolerance);
            flat[static_cast<std::size_t>(y) * image.width + x] = same;
        }
    }
    return flat;
}

// The commonest colour just outside the box (only flat pixels when given).
std::optional<std::uint32_t> surroundings(const ScreenImage& image, const ScreenContrast::Box& box, int ring,
                                          const std::vector<bool>* flat) {
    // The map is ordered by colour, and max_element keeps the first maximum, so a tie goes to the
    // lowest colour value.
    std::map<std::uint32_t, int> counts;
    for (int y = box.y - ring; y < box.y + box.height + ring; ++y) {
        for (int x = box.x - ring; x < box.x + box.width + ring; ++x) {
            const bool inside = x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
            if (inside || x < 0 || y < 0 || x >= image.width || y >= image.height)
                continue;
            if (flat && !(*flat)[static_cast<std::size_t>(y) * image.width + x])
                continue;
            ++counts[image.at(x, y)];
        }
    }
    // None when every pixel of the ring lies outside the picture or, with a mask, none of them is
    // flat.
    if (counts.empty())
        return std::nullopt;
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// The smallest box around the pixels of `area` that are not `background`.
std::optional<ScreenContrast::Box> inkBox(const ScreenImage& image, const ScreenContrast::Box& area,
                                          std::uint32_t background, int tolerance) {
    // The start values lie beyond the area, so a right that stays -1 means no pixel differed.
    int left = area.x + area.width, right = -1, top = area.y + area.height, bottom = -1;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            if (near(image.at(x, y), background, tolerance))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return std::nullopt;
    return ScreenContrast::Box{left, top, right - left + 1, bottom - top + 1};
}

double strongest(const ScreenImage& image, const ScreenContrast::Box& box, std::uint32_t background) {
    // 1 is the lowest ratio there is, the value for a box that matches its background.
    double best = 1.0;
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x)
            best = std::max(best, ScreenContrast::contrastRatio(image.at(x, y), background));
    return best;
}

} // namespace

double ScreenContrast::contrastRatio(std::uint32_t first, std::uint32_t second) {
    // Black on white gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1, whichever order
    // they come in.
    const double a = luminance(first) + 0.05;
    const double b = luminance(second) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

std::vector<ScreenContrast::Mark> ScreenContrast::marks(const ScreenImage& light, const ScreenImage& dark,
                                                         const Limits& limits) {
    if (light.width != dark.width || light.height != dark.height)
        throw std::invalid_argument("the two pictures differ in size");
    // Flatness is read from the light picture only. Both pictures share one layout, so it places
    // the marks in both.
    const std::vector<bool> flat = flatPixels(light, limits.flatTolerance);
    std::vector<bool> seen(flat.size(), false);
    std::vector<Mark> found;
    for (int startY = 0; startY < light.height; ++startY) {
        for (int startX = 0; startX < light.width; ++startX) {
            const std::size_t start = static_cast<std::size_t>(startY) * light.width + startX;
            // Each non-flat pixel belongs to one group, started from its top-left-most pixel.
            if (flat[start] || seen[start])
                continue;
            // The letters of a word are a pixel or two apart: one mark.
            int left = startX, right = startX, top = startY, bottom = startY;
            std::deque<std::pair<int, int>> queue{{startX, startY}};
            seen[start] = true;
            while (!queue.empty()) {
                auto [x, y] = queue.front();
                queue.pop_front();
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                // The 5×5 neighbourhood joins pixels up to two apart. The surface pixels touching
                // a stroke are not flat either, so they widen each stroke by one and close gaps of
                // a few pixels between letters.
                for (int dy = -2; dy <= 2; ++dy) {
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= light.width || ny >= light.height)
                            continue;
                        const std::size_t at = static_cast<std::size_t>(ny) * light.width + nx;
                        if (!flat[at] && !seen[at]) {
                            seen[at] = true;
                            queue.emplace_back(nx, ny);
                        }
                    }
                }
            }
            // What differs from the surface around it, without the surface's
            // own pixels next to it.
            const auto lightBackground =
                surroundings(light, {left, top, right - left + 1, bottom - top + 1}, limits.ring, &flat);
            if (!lightBackground)
                continue;
            const auto box = inkBox(light, {left, top, right - left + 1, bottom - top + 1}, *lightBackground,
                                    limits.flatTolerance);
            // A one-pixel caret fails minWidth and a one-pixel separator fails minHeight, even
            // though their groups are wider because of the surface pixels around them.
            if (!box || box->width < limits.minWidth || box->height < limits.minHeight ||
                box->height > limits.maxHeight)
                continue;
            // No flat mask here, because flatness was computed on the light picture.
            const auto darkBackground = surroundings(dark, *box, limits.ring, nullptr);
            if (!darkBackground)
                continue;
            // The strongest pixel decides, so softened edge pixels of a letter do not lower a
            // mark's contrast.
            const double lightContrast = strongest(light, *box, *lightBackground);
            if (lightContrast < limits.readable)
                continue;
            // The dark contrast is recorded even when it is low; the caller decides.
            found.push_back({*box, lightContrast, strongest(dark, *box, *darkBackground)});
        }
    }
    return found;
}

std::vector<ScreenContrast::Mark> ScreenContrast::unreadableInDark(const ScreenImage& light, const ScreenImage& dark,
                                                                    const Limits& limits) {
    std::vector<Mark> unreadable;
    for (const Mark& mark : marks(light, dark, limits))
        if (mark.darkContrast < limits.readable)
            unreadable.push_back(mark);
    return unreadable;
}

} // namespace orbelletest
