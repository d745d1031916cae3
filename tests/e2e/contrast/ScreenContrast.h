#pragma once

// Whether what a screen shows readably in the light style is readable in
// the dark style too. Both pictures show the same screen laid out the same;
// only the colours differ. What the light picture draws with enough
// contrast to its surroundings (text, icons) is found as marks; each mark
// must stand out from its surroundings in the dark picture as well, where
// a text in the colour of its background does not. Pure.

#include "ScreenImage.h"

#include <cstdint>
#include <vector>

namespace orbelletest {

class ScreenContrast {
public:
    struct Limits {
        // The contrast ratio of large text and of controls.
        double readable = 3.0;
        // Colour steps (per channel) that still count as one flat surface.
        int flatTolerance = 2;
        // Marks smaller than this (a caret, a line) or taller (pictures) are
        // left out.
        int minWidth = 3;
        int minHeight = 5;
        int maxHeight = 120;
        // How far around a mark its surroundings are read.
        int ring = 3;
    };
    struct Box {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    struct Mark {
        Box box;
        double lightContrast = 0;
        double darkContrast = 0;
    };

    // The ratio of the lighter colour's luminance to the darker one's, each
    // plus 0.05: 1 for equal colours, 21 for black on white.
    static double contrastRatio(std::uint32_t first, std::uint32_t second);
    // The marks of `light` with their contrast there and in `dark`.
    static std::vector<Mark> marks(const ScreenImage& light, const ScreenImage& dark, const Limits& limits);
    // Those whose contrast in `dark` is below what is readable.
    static std::vector<Mark> unreadableInDark(const ScreenImage& light, const ScreenImage& dark,
                                              const Limits& limits);
};

} // namespace orbelletest
