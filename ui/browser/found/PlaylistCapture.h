#pragma once

#include "app/cast/FoundVideo.h"
#include "app/cast/ServingLease.h"
#include "ui/browser/found/PageMessageLimits.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orbelle::ui {

// Keeps a playlist taken from a page in the documents folder ("blob.m3u8"
// for a text, "data.m3u8" for a decoded data address) and names the
// address the TV is given for it: the web server's "/handed/<token>/<file>",
// the token new for each page and nobody's to guess, with the capture time
// (seconds since 1970, six decimals) as query so the TV never reuses an
// older copy. Nothing is served before the TV is handed it (serve).
//
// Pages post the same playlist again and again: a text is written only when
// it changed, and at most once per writeInterval per file; a newer text
// waits in memory for the next capture after the interval or for its cast.
// A file is written beside its name and renamed over it (the TV may be
// reading the previous one). Main thread only.
class PlaylistCapture {
public:
    enum class File { Blob, Data };
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Ticks = std::function<std::chrono::steady_clock::time_point()>;

    // What the local web server does for captures.
    struct Server {
        // Its address of a served path with a query; none while stopped.
        std::function<std::optional<std::string>(std::string_view path, std::string_view query)> urlFor;
        // A served path nobody can guess for a file of this name; none when
        // no token could be made.
        std::function<std::optional<std::string>(const std::string& name)> newServedPath;
        // Serves the open file (the descriptor is taken) under the path
        // until stopServing; false when it cannot.
        std::function<bool(const std::string& servedPath, int fd)> serveAt;
        std::function<void(const std::string& servedPath)> stopServing;
    };

    PlaylistCapture(std::string documentsFolder, Server server, PageMessageLimits limits = {},
                    Clock clock = std::chrono::system_clock::now, Ticks ticks = std::chrono::steady_clock::now);

    // The address, or none when there is none to give (server stopped) or
    // the file could not be written (logged); then nothing changed.
    std::optional<std::string> capture(File file, std::string_view text);
    // A new page: its captures are named anew.
    void pageChanged();
    // Serves what the page captured for the video (its file as it is now)
    // while the lease lives; an empty lease for another video or one of an
    // earlier page.
    app::ServingLease serve(const app::FoundVideo& video);

    static std::string_view fileName(File file);
    // "1712345678.250000", never in the user's locale.
    static std::string timeQuery(std::chrono::system_clock::time_point time);
    // Removes both files (at launch and at quit: nothing a page built
    // outlives the run).
    static void removeFiles(const std::string& documentsFolder);

private:
    struct Kept {
        // This page's served path; none before its first capture.
        std::optional<std::string> servedPath;
        std::string text;
        std::string query;
        // The file holds the text.
        bool written = false;
        std::optional<std::chrono::steady_clock::time_point> lastWrite;
    };

    Kept& kept(File file) { return kept_[file == File::Blob ? 0 : 1]; }
    bool write(File file);

    std::string documentsFolder_;
    Server server_;
    std::chrono::milliseconds writeInterval_;
    Clock clock_;
    Ticks ticks_;
    std::array<Kept, 2> kept_;
};

} // namespace orbelle::ui
