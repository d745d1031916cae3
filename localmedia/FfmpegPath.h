#pragma once

#include <filesystem>
#include <string>

namespace orbelle::localmedia {

inline std::string ffmpegProgram() { return "ffmpeg"; }
inline std::string ffprobeProgram() { return "ffprobe"; }

// ffmpeg reads a name that starts with "-" as an option and "http:" as a
// protocol; "file:" and an absolute path keep it a file name.
inline std::string fileArgument(const std::string& path) {
    return "file:" + std::filesystem::absolute(path).lexically_normal().string();
}

} // namespace orbelle::localmedia
