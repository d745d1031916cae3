// screen_contrast LIGHT.xwd DARK.xwd [RATIO]
//
// Prints each mark the light picture shows readably that the dark one does
// not ("x y width height light-contrast dark-contrast"), then how many marks
// were read; exits 1 when one is unreadable, 2 on a bad picture. Readable
// is a contrast of RATIO (3 when not given: large text and controls).

#include "ScreenContrast.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: screen_contrast LIGHT.xwd DARK.xwd [RATIO]\n");
        return 2;
    }
    orbelletest::ScreenContrast::Limits limits;
    if (argc == 4) {
        char* end = nullptr;
        limits.readable = std::strtod(argv[3], &end);
        if (end == argv[3] || *end != '\0' || !(limits.readable >= 1.0 && limits.readable <= 21.0)) {
            std::fprintf(stderr, "screen_contrast: a ratio is 1 to 21: %s\n", argv[3]);
            return 2;
        }
    }
    try {
        using orbelletest::ScreenContrast;
        const auto light = orbelletest::ScreenImage::readXwd(argv[1]);
        const auto dark = orbelletest::ScreenImage::readXwd(argv[2]);
        const auto marks = ScreenContrast::marks(light, dark, limits);
        int unreadable = 0;
        for (const auto& mark : marks) {
            if (mark.darkContrast >= limits.readable)
                continue;
            ++unreadable;
            std::printf("unreadable %d %d %d %d %.2f %.2f\n", mark.box.x, mark.box.y, mark.box.width, mark.box.height,
                        mark.lightContrast, mark.darkContrast);
        }
        std::printf("marks %zu unreadable %d\n", marks.size(), unreadable);
        return unreadable == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "screen_contrast: %s\n", error.what());
        return 2;
    }
}
