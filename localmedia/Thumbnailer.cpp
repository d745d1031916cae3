/*
 * Makes one JPEG thumbnail per item id and caches it in folder_. A file already at the item's path
 * is returned as it is. Otherwise the picture is written to a ".part" file and renamed into place
 * once made. Images go through the image converter; video frames and cover art come from ffmpeg
 * runs capped at the probe time.
 */
#include "localmedia/Thumbnailer.h"

#include "localmedia/FfmpegPath.h"
#include "localmedia/ImageConverter.h"
#include "localmedia/Subprocess.h"

#include <filesystem>

namespace orbelle::localmedia {

namespace fs = std::filesystem;

Thumbnailer::Thumbnailer(std::string folder, ImageConverter& images, LocalMediaLimits limits)
    : folder_(std::move(folder)), images_(images), limits_(limits) {}

std::string Thumbnailer::pathFor(const std::string& id) const { return folder_ + "/" + id + ".jpg"; }

bool Thumbnailer::runFfmpeg(std::vector<std::string> args) {
    // Only exit status 0 counts; a killed, cancelled or timed-out run is a failure.
    Subprocess ffmpeg(std::move(args), limits_, limits_.probeTime);
    return ffmpeg.run().succeeded;
}

std::optional<std::string> Thumbnailer::thumbnail(const MediaItem& item, const std::optional<ProbeResult>& probe) {
    const std::string path = pathFor(item.id);
    std::error_code error;
    if (fs::exists(path, error))
        return path;
    fs::create_directories(folder_, error);
    const std::string partial = path + ".part";
    bool made = false;
    if (item.isImage) {
        made = images_.convertToJpeg(item.path, partial, limits_.thumbnailSide, limits_.thumbnailSide);
    } else if (probe && (probe->hasVideo || probe->hasCoverArt)) {
        const std::string side = std::to_string(limits_.thumbnailSide);
        // Fits the picture inside a square of thumbnailSide and keeps its aspect ratio: a side of
        // 320 turns 1920x1080 into 320x180.
        const std::string scale = "scale=" + side + ":" + side + ":force_original_aspect_ratio=decrease";
        auto frameAt = [&](const char* seconds) {
            std::vector<std::string> args = {ffmpegProgram(), "-nostdin", "-v", "error", "-protocol_whitelist",
                                             "file,pipe"};
            if (seconds) {
                args.insert(args.end(), {"-ss", seconds});
            }
            // "0:V:0" takes the first real video stream and skips attached pictures, while "0:v:0"
            // also takes the cover art.
            args.insert(args.end(), {"-i", fileArgument(item.path), "-map", probe->hasVideo ? "0:V:0" : "0:v:0",
                                     "-frames:v", "1", "-vf", scale, "-an", "-f", "image2", "-c:v", "mjpeg", "-y",
                                     fileArgument(partial)});
            // An empty output, or one whose size cannot be read, counts as a failure.
            return runFfmpeg(std::move(args)) && fs::file_size(partial, error) > 0 && !error;
        };
        // A clip shorter than a second has no frame there: its first one.
        made = probe->hasVideo ? (frameAt("1") || frameAt(nullptr)) : frameAt(nullptr);
    }
    if (!made) {
        fs::remove(partial, error);
        return std::nullopt;
    }
    fs::rename(partial, path, error);
    if (error)
        return std::nullopt;
    return path;
}

} // namespace orbelle::localmedia
