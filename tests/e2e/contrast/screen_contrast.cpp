// screen_contrast LIGHT.xwd DARK.xwd
//
// Prints each mark the light picture shows readably that the dark one does
// not ("x y width height light-contrast dark-contrast"), then how many marks
// were read; exits 1 when one is unreadable, 2 on a bad picture.

#include "ScreenContrast.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: screen_contrast LIGHT.xwd DARK.xwd\n");
        return 2;
    }
    try {
        using orbelletest::ScreenContrast;
        const auto light = orbelletest::ScreenImage::readXwd(argv[1]);
        const auto dark = orbelletest::ScreenImage::readXwd(argv[2]);
        const ScreenContrast::Limits limits;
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
