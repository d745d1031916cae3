#pragma once

#include <string>

namespace orbelle::localmedia {

// Turns an image file (JPEG, PNG, GIF, HEIC) into an upright JPEG that fits
// in a box without being enlarged. The application implements it with the
// toolkit's image loader; called on worker threads.
class ImageConverter {
public:
    virtual ~ImageConverter() = default;
    // False when the input cannot be read or the output not written.
    virtual bool convertToJpeg(const std::string& input, const std::string& output, int maxWidth,
                               int maxHeight) = 0;
};

} // namespace orbelle::localmedia
