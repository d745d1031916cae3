#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orbelle::ui {

// Writes a playlist taken from a page into the documents folder and names
// the web-server address the TV fetches it from: "/blob.m3u8" for a text,
// "/data.m3u8" for a decoded data address, with the capture time (seconds
// since 1970, six decimals) as query so the TV never reuses an older copy.
// The file is written beside its name and renamed over it: the TV may be
// reading the previous one.
class PlaylistCapture {
public:
    enum class File { Blob, Data };
    // The web server's address of a served path with a query; none while
    // the server is stopped.
    using UrlFor = std::function<std::optional<std::string>(std::string_view path, std::string_view query)>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    PlaylistCapture(std::string documentsFolder, UrlFor urlFor, Clock clock = std::chrono::system_clock::now);

    // The address, or none when there is none to give (server stopped) or
    // the file could not be written (logged); then nothing changed.
    std::optional<std::string> capture(File file, std::string_view text) const;

    static std::string_view fileName(File file);
    // "1712345678.250000", never in the user's locale.
    static std::string timeQuery(std::chrono::system_clock::time_point time);

private:
    std::string documentsFolder_;
    UrlFor urlFor_;
    Clock clock_;
};

} // namespace orbelle::ui
