/*
 * Draws 120×60 screens, most with an 80×40 panel holding a three-letter word, and checks that the
 * word is the one mark found, that the dark cases where the text blends into its panel are
 * reported, that a line, a caret and a faint face are left out, some contrast ratios, and how a
 * virtual display's file is read.
 */
#include "ScreenContrast.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using orbelletest::ScreenContrast;
using orbelletest::ScreenImage;

constexpr std::uint32_t kLightWindow = 0xFAFAFA;
constexpr std::uint32_t kLightText = 0x2E2E2E;
constexpr std::uint32_t kDarkWindow = 0x242424;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kLightGrey = 0xF5F5F5;

ScreenImage filled(std::uint32_t colour, int width = 120, int height = 60) {
    return {width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, colour)};
}

void rectangle(ScreenImage& image, int x, int y, int width, int height, std::uint32_t colour) {
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            image.pixels[static_cast<std::size_t>(row) * image.width + column] = colour;
}

// A word of three letters: strokes a pixel apart, 10 pixels high.
void word(ScreenImage& image, int x, int y, std::uint32_t colour) {
    for (int letter = 0; letter < 3; ++letter) {
        // Each letter is a left stroke, a top bar and a right stroke, 4 pixels wide. The letters
        // start 6 apart, leaving a gap of 2 columns, so the word spans x to x+15.
        rectangle(image, x + letter * 6, y, 1, 10, colour);
        rectangle(image, x + letter * 6 + 1, y, 3, 1, colour);
        rectangle(image, x + letter * 6 + 3, y, 1, 10, colour);
    }
}

struct Screen {
    ScreenImage light;
    ScreenImage dark;
};

// The same label on a panel, drawn in the light style and in a dark style
// with the given panel and text colours.
Screen label(std::uint32_t darkPanel, std::uint32_t darkText) {
    Screen screen{filled(kLightWindow), filled(kDarkWindow)};
    // The light panel has the window's own colour, so only the dark picture shows it as a separate
    // surface.
    rectangle(screen.light, 20, 10, 80, 40, kLightWindow);
    // The panel (x 20–99, y 10–49) encloses the word and the 3-pixel ring around it, so the panel
    // colour is the dark background.
    rectangle(screen.dark, 20, 10, 80, 40, darkPanel);
    word(screen.light, 40, 25, kLightText);
    word(screen.dark, 40, 25, darkText);
    return screen;
}

TEST(ScreenContrast, ALabelReadableInBothStylesPasses) {
    const Screen screen = label(kDarkWindow, kWhite);
    const auto marks = ScreenContrast::marks(screen.light, screen.dark, {});
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].box.x, 40);
    EXPECT_EQ(marks[0].box.height, 10);
    // White on 0x242424 comes to about 1.05 / 0.068 ≈ 15.5.
    EXPECT_GT(marks[0].darkContrast, 10.0);
    EXPECT_TRUE(ScreenContrast::unreadableInDark(screen.light, screen.dark, {}).empty());
}

TEST(ScreenContrast, TextInTheColourOfItsBackgroundIsUnreadable) {
    const struct {
        const char* what;
        std::uint32_t panel;
        std::uint32_t text;
    } cases[] = {
        {"white on a light grey panel kept from the light style", kLightGrey, kWhite},
        {"the light style's text on the dark window", kDarkWindow, 0x2A2A2A},
        {"a text of exactly its panel's colour", kDarkWindow, kDarkWindow},
    };
    for (const auto& c : cases) {
        const Screen screen = label(c.panel, c.text);
        const auto unreadable = ScreenContrast::unreadableInDark(screen.light, screen.dark, {});
        ASSERT_EQ(unreadable.size(), 1u) << c.what;
        EXPECT_EQ(unreadable[0].box.x, 40) << c.what;
        EXPECT_LT(unreadable[0].darkContrast, 3.0) << c.what;
    }
}

TEST(ScreenContrast, LinesCaretsAndFaintShapesAreNoMarks) {
    Screen screen{filled(kLightWindow), filled(kDarkWindow)};
    // The separator has height 1 and the caret width 1; the face is 0xEBEBEB on 0xFAFAFA, far
    // below 3.
    rectangle(screen.light, 0, 30, 120, 1, kLightText);         // a separator
    rectangle(screen.light, 60, 5, 1, 20, kLightText);          // a caret
    rectangle(screen.light, 10, 40, 30, 12, 0xEBEBEB);          // a button's faint face
    EXPECT_TRUE(ScreenContrast::marks(screen.light, screen.dark, {}).empty());
}

TEST(ScreenContrast, ContrastRatios) {
    EXPECT_NEAR(ScreenContrast::contrastRatio(0x000000, 0xFFFFFF), 21.0, 0.01);
    EXPECT_NEAR(ScreenContrast::contrastRatio(0x777777, 0x777777), 1.0, 0.001);
    // White on 0xF5F5F5, the first failing case above, reaches only about 1.09.
    EXPECT_NEAR(ScreenContrast::contrastRatio(kWhite, kLightGrey), 1.09, 0.01);
}

void put32(std::ofstream& out, std::uint32_t value, bool bigEndian) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    for (int i = 0; i < 4; ++i)
        out.put(static_cast<char>(bigEndian ? bytes[i] : bytes[3 - i]));
}

// The file Xvfb keeps: a header of big-endian fields, a name, colour
// entries, then rows padded to the line length in the pixels' byte order.
TEST(ScreenImage, ReadsTheVirtualDisplaysFile) {
    orbelletest::TempFolder folder;
    const std::string path = folder.file("screen.xwd");
    // 3 pixels of 4 bytes each take 12 bytes, so each 16-byte line ends in one word of padding
    // that the reader must skip.
    const std::uint32_t width = 3, height = 2, bytesPerLine = 16, colours = 2;
    // The first field is the header's own size: 25 fields of 4 bytes plus the 8-byte name that
    // follows them. The byte-order field is 0, and the pixels below are written least significant
    // byte first.
    const std::uint32_t header[25] = {100 + 8, 7, 2, 24, width, height, 0, 0, 32, 0, 32, 32, bytesPerLine, 4,
                                      0xFF0000, 0x00FF00, 0x0000FF, 8, 256, colours, width, height, 0, 0, 0};
    const std::uint32_t pixels[2][3] = {{0x112233, 0xFFFFFF, 0x000000}, {0x00A0E1, 0x242424, 0xF5F5F5}};
    {
        std::ofstream out(path, std::ios::binary);
        for (std::uint32_t field : header)
            put32(out, field, true);
        out.write("Xvfb\0\0\0\0", 8);
        out.write(std::string(colours * 12, '\0').data(), colours * 12);
        for (const auto& row : pixels) {
            for (std::uint32_t pixel : row)
                put32(out, 0xFF000000 | pixel, false);
            put32(out, 0xDEADBEEF, false);
        }
    }
    const ScreenImage image = ScreenImage::readXwd(path);
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(image.at(x, y), pixels[y][x]) << x << "," << y;
    // A missing file must throw rather than give an empty picture.
    EXPECT_THROW(ScreenImage::readXwd(folder.file("missing.xwd")), std::runtime_error);
}

} // namespace
