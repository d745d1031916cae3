#pragma once

// The pictures other programs read by path, written out of the resource
// bundle: the TV's splash and the desktop's now-playing picture.

#include <string>

namespace orbelle::ui {

class BundledPictures {
public:
    // Where the bundled splash picture is written for the cast session to copy.
    static std::string writeSplash(const std::string& folder);
    // The file URI of the now-playing picture: the installed one, else the
    // bundled one written into this folder.
    static std::string nowPlayingIconUri(const std::string& folder);
};

} // namespace orbelle::ui
