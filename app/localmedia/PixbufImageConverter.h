#pragma once

#include "localmedia/ImageConverter.h"

namespace orbelle::app {

// Images through gdk-pixbuf (HEIC through its heif loader): turned upright
// by their embedded orientation, fitted into the box without enlarging,
// written as JPEG of quality 70. Any thread.
class PixbufImageConverter final : public localmedia::ImageConverter {
public:
    bool convertToJpeg(const std::string& input, const std::string& output, int maxWidth, int maxHeight) override;
};

} // namespace orbelle::app
