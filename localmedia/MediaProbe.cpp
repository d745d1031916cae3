/*
 * Runs ffprobe on a file and turns its JSON answer into a ProbeResult. probe spawns the helper
 * under the probe time limit and collects its whole standard output. parse then walks the streams
 * array for audio, cover art and the first real video stream, and reads duration, title and artist
 * from the format object. A bad document, or a missing streams array or format object, gives none
 * rather than a partial result.
 */
#include "localmedia/MediaProbe.h"

#include "localmedia/FfmpegPath.h"
#include "localmedia/Subprocess.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orbelle::localmedia {

namespace {
using nlohmann::json;

std::optional<double> number(const json& value) {
    if (value.is_number())
        return value.get<double>();
    if (!value.is_string())
        return std::nullopt;
    const std::string text = value.get<std::string>();
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Accepts a JSON number, or a string that parses completely to a finite value: "12.5" gives
    // 12.5, while "N/A" or "12s" give none.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed))
        return std::nullopt;
    return parsed;
}

// Tags are spelled in the container's case ("title", "TITLE").
std::string tag(const json& owner, std::string_view name) {
    const auto tags = owner.find("tags");
    if (tags == owner.end() || !tags->is_object())
        return {};
    // Only the key is folded, so the name asked for must be lower case: key "TITLE" matches name
    // "title". The first matching key wins.
    for (const auto& [key, value] : tags->items()) {
        if (key.size() == name.size() && value.is_string() &&
            std::equal(key.begin(), key.end(), name.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return value.get<std::string>();
    }
    return {};
}

bool turnedByAQuarter(const json& stream) {
    std::optional<double> rotation;
    const auto sideData = stream.find("side_data_list");
    // The last side-data entry carrying a rotation wins; the "rotate" tag is consulted only when
    // no entry has one.
    if (sideData != stream.end() && sideData->is_array())
        for (const auto& entry : *sideData)
            if (entry.is_object() && entry.contains("rotation"))
                rotation = number(entry["rotation"]);
    if (!rotation) {
        const std::string rotate = tag(stream, "rotate");
        if (!rotate.empty())
            rotation = number(json(rotate));
    }
    if (!rotation)
        return false;
    const long turn = std::lround(*rotation);
    // Rounds, then folds any angle into 0..359 and asks for 90 or 270: -90 gives (-90 + 360) % 180
    // = 90, true; 180 gives 540 % 180 = 0, false.
    return ((turn % 360) + 360) % 180 == 90;
}
} // namespace

std::optional<ProbeResult> MediaProbe::parse(std::string_view text) {
    // Parsed without exceptions; malformed text comes back as a discarded value.
    const json answer = json::parse(text, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        return std::nullopt;
    const auto streams = answer.find("streams");
    const auto format = answer.find("format");
    if (streams == answer.end() || !streams->is_array() || format == answer.end() || !format->is_object())
        return std::nullopt;
    ProbeResult result;
    for (const auto& stream : *streams) {
        if (!stream.is_object())
            continue;
        const std::string type = stream.value("codec_type", "");
        if (type == "audio") {
            result.hasAudio = true;
        } else if (type == "video") {
            const auto disposition = stream.find("disposition");
            // A video stream flagged attached_pic is cover art and does not count as video.
            const bool cover = disposition != stream.end() && disposition->is_object() &&
                               disposition->value("attached_pic", 0) != 0;
            if (cover) {
                result.hasCoverArt = true;
            } else if (!result.hasVideo) {
                result.hasVideo = true;
                result.width = stream.value("width", 0);
                result.height = stream.value("height", 0);
                result.quarterTurn = turnedByAQuarter(stream);
            }
        }
    }
    if (const auto duration = format->find("duration"); duration != format->end()) {
        const auto seconds = number(*duration);
        // A negative duration is dropped as if absent.
        if (seconds && *seconds >= 0)
            result.duration = seconds;
    }
    result.title = tag(*format, "title");
    result.artist = tag(*format, "artist");
    return result;
}

std::vector<std::string> MediaProbe::arguments(const std::string& path) {
    return {ffprobeProgram(), "-v", "error", "-protocol_whitelist", "file,pipe", "-print_format", "json",
            "-show_format", "-show_streams", fileArgument(path)};
}

bool MediaProbe::isMedia(const std::optional<ProbeResult>& probe) {
    return probe && (probe->hasVideo || probe->hasAudio);
}

std::optional<ProbeResult> MediaProbe::probe(const std::string& path, const LocalMediaLimits& limits) {
    // With no line handler the Subprocess gathers all standard output for parse; a timeout or a
    // failed run gives none.
    Subprocess ffprobe(arguments(path), limits, limits.probeTime);
    const auto run = ffprobe.run();
    if (!run.succeeded)
        return std::nullopt;
    return parse(run.output);
}

} // namespace orbelle::localmedia
