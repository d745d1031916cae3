#pragma once

// Media made at test time with ffmpeg's lavfi sources, and what ffprobe
// reads back from a result. Under CI a missing ffmpeg fails the test.

#include "localmedia/LocalMediaLimits.h"
#include "localmedia/Subprocess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace lmtest {

inline bool ffmpegPresent() {
    orbelle::localmedia::Subprocess probe({"ffprobe", "-version"}, {});
    orbelle::localmedia::Subprocess encode({"ffmpeg", "-version"}, {});
    return probe.run().succeeded && encode.run().succeeded;
}

#define REQUIRE_FFMPEG()                                                                                  \
    do {                                                                                                  \
        if (!::lmtest::ffmpegPresent()) {                                                                 \
            if (std::getenv("CI"))                                                                        \
                FAIL() << "ffmpeg and ffprobe are needed (package ffmpeg)";                               \
            GTEST_SKIP() << "ffmpeg and ffprobe are missing (package ffmpeg)";                            \
        }                                                                                                 \
    } while (0)

// Runs ffmpeg with the arguments after "-y"-less defaults; true on success.
inline bool ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    orbelle::localmedia::Subprocess run(std::move(args), {});
    const auto result = run.run();
    if (!result.succeeded)
        ADD_FAILURE() << "ffmpeg failed: " << result.errorTail;
    return result.succeeded;
}

inline nlohmann::json ffprobe(const std::string& path) {
    orbelle::localmedia::Subprocess run(
        {"ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams", path}, {});
    const auto result = run.run();
    if (!result.succeeded)
        return nlohmann::json::object();
    return nlohmann::json::parse(result.output, nullptr, false);
}

// The stream of a type ("video", "audio"), or an empty object.
inline nlohmann::json stream(const nlohmann::json& probe, const std::string& type) {
    for (const auto& s : probe.value("streams", nlohmann::json::array()))
        if (s.value("codec_type", "") == type)
            return s;
    return nlohmann::json::object();
}

// A portrait phone clip: coded 1920x1080, shown turned by a quarter.
inline bool makePortraitMov(const std::string& path, const std::string& work, int seconds = 2) {
    const std::string plain = work + "/portrait-plain.mp4";
    return ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=30:duration=" + std::to_string(seconds), "-f",
                   "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds), "-c:v",
                   "libx264", "-preset", "ultrafast", "-c:a", "aac", "-ac", "1", plain}) &&
           ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", "-f", "mov", path});
}

} // namespace lmtest
