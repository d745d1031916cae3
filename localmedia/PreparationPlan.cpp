/*
 * Chooses how an item is made playable and builds the ffmpeg command for that choice. decide
 * checks image extensions first, then picks a Kind from the probe result and the lower-cased
 * extension. For a transcode it fixes the output size through transcodeSize. ffmpegArguments turns
 * the plan into an argument vector whose common tail sends progress to standard output and names
 * the output format explicitly.
 */
#include "localmedia/PreparationPlan.h"

#include "localmedia/FfmpegPath.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace orbelle::localmedia {

namespace {
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Rounds half a side and doubles it: 1079 gives 539.5, rounded away from zero to 540, so 1080;
// 607.5 gives 303.75, so 608.
int nearestEven(double side) { return static_cast<int>(2 * std::lround(side / 2)); }
} // namespace

bool PreparationPlan::isImageExtension(std::string_view extension) {
    static constexpr std::array<std::string_view, 6> kImages = {"jpg", "jpeg", "png", "gif", "heic", "heif"};
    const std::string ext = lower(extension);
    return std::find(kImages.begin(), kImages.end(), ext) != kImages.end();
}

std::pair<int, int> PreparationPlan::transcodeSize(int width, int height, bool quarterTurn) {
    // A missing or non-positive size yields 0 x 0, which decide treats as not playable.
    if (width <= 0 || height <= 0)
        return {0, 0};
    const double w = width;
    const double h = height;
    if (quarterTurn)
        return {nearestEven(h * (h / w)), nearestEven(h)};
    return {nearestEven(w), nearestEven(h)};
}

PreparationPlan PreparationPlan::decide(std::string_view extension, const std::optional<ProbeResult>& probe) {
    PreparationPlan plan;
    if (isImageExtension(extension)) {
        plan.kind = Kind::Image;
        return plan;
    }
    if (!probe)
        return plan;
    const std::string ext = lower(extension);
    if (probe->hasVideo) {
        // Video in a file named ".mp4", in any case, is copied as it is, whatever its codecs.
        if (ext == "mp4") {
            plan.kind = Kind::Remux;
            return plan;
        }
        const auto [width, height] = transcodeSize(probe->width, probe->height, probe->quarterTurn);
        if (width == 0)
            return plan;
        plan.kind = Kind::Transcode;
        plan.width = width;
        plan.height = height;
        return plan;
    }
    // With neither video nor audio the plan stays NotPlayable.
    if (!probe->hasAudio)
        return plan;
    // For audio-only files, ".mp4" is copied, ".mp3" goes into CAF, and anything else is encoded.
    if (ext == "mp4")
        plan.kind = Kind::Remux;
    else if (ext == "mp3")
        plan.kind = Kind::AudioCopy;
    else
        plan.kind = Kind::AudioEncode;
    return plan;
}

std::vector<std::string> PreparationPlan::ffmpegArguments(const std::string& input, const std::string& output) const {
    std::vector<std::string> args = {ffmpegProgram(), "-nostdin", "-v", "error", "-protocol_whitelist",
                                     "file,pipe", "-i", fileArgument(input)};
    const auto append = [&args](std::initializer_list<const char*> more) { args.insert(args.end(), more.begin(), more.end()); };
    std::string format;
    switch (kind) {
    case Kind::Transcode:
        // "V" leaves out attached pictures.
        append({"-map", "0:V:0", "-map", "0:a:0?", "-vf"});
        args.push_back("scale=" + std::to_string(width) + ":" + std::to_string(height));
        append({"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high", "-b:v", "6M",
                "-c:a", "aac", "-ac", "2", "-ar", "44100", "-b:a", "128k"});
        format = "mp4";
        break;
    case Kind::Remux:
        append({"-map", "0:v?", "-map", "0:a?", "-c", "copy"});
        format = "mp4";
        break;
    case Kind::AudioCopy:
        append({"-map", "0:a", "-c:a", "copy"});
        format = "caf";
        break;
    case Kind::AudioEncode:
        append({"-map", "0:a", "-c:a", "aac", "-b:a", "128k"});
        format = "ipod";
        break;
    case Kind::Image:
    case Kind::NotPlayable:
        return {};
    }
    // -progress pipe:1 writes the key=value lines that MediaPreparer reads. -f names the format
    // because the output file's extension need not tell it. -y overwrites an existing output.
    append({"-progress", "pipe:1", "-nostats", "-movflags", "+faststart", "-f"});
    args.push_back(format);
    args.push_back("-y");
    args.push_back(fileArgument(output));
    return args;
}

} // namespace orbelle::localmedia
