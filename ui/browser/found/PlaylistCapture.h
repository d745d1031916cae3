#pragma once

#include "app/cast/FoundVideo.h"
#include "app/cast/ServingLease.h"

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbelle::ui {

// Keeps the newest playlist a page posted ("blob.m3u8" for a text,
// "data.m3u8" for a decoded data address) and names the address the TV is
// given for it: the web server's "/handed/<token>/<file>", the token new for
// each page and nobody's to guess, with the capture time (seconds since
// 1970, six decimals) as query so the TV never reuses an older copy.
// Nothing is served before the TV is handed it (serve).
//
// Pages post their playlists as fast as they like: the text stays in
// memory and never reaches the disk. A cast serves it from a sealed memory
// file, and while a lease lives each changed text of the same source (the
// frame and player the page scripts name) is served there in its place, so
// a live playlist keeps moving on the TV and no other frame or player can
// take it over. Each source has an address of its own. Main thread only.
class PlaylistCapture {
public:
    enum class File { Blob, Data };
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // What the local web server does for captures.
    struct Server {
        // Its address of a served path with a query; none while stopped.
        std::function<std::optional<std::string>(std::string_view path, std::string_view query)> urlFor;
        // A served path nobody can guess for a file of this name; none when
        // no token could be made.
        std::function<std::optional<std::string>(const std::string& name)> newServedPath;
        // Serves the open file (the descriptor is taken) under the path
        // until stopServing; serving there again takes the newer file and
        // needs one more stop. False when it cannot.
        std::function<bool(const std::string& servedPath, int fd)> serveAt;
        std::function<void(const std::string& servedPath)> stopServing;
    };

    explicit PlaylistCapture(Server server, Clock clock = std::chrono::system_clock::now);

    // The address, or none when there is none to give (server stopped) or
    // a served playlist could not take the newer text (logged); then
    // nothing changed. `source`: the frame and player the page scripts
    // named for the text; empty when none was named (a page's own post, a
    // listed data address): such a text is fixed once cast, and is never
    // served in place of another.
    std::optional<std::string> capture(File file, std::string_view text, std::string_view source = {});
    // A new page: its captures are named anew. What an earlier page's
    // leases serve stays as it was.
    void pageChanged();
    // Serves the page's newest capture for the video, and each newer one of
    // its source, while the lease lives; an empty lease for another video or
    // one of an earlier page.
    app::ServingLease serve(const app::FoundVideo& video);

    static std::string_view fileName(File file);
    // "1712345678.250000", never in the user's locale.
    static std::string timeQuery(std::chrono::system_clock::time_point time);
    // Removes both files from the documents folder, where earlier versions
    // kept them (at launch and at quit).
    static void removeFiles(const std::string& documentsFolder);

private:
    // A source's newest text on this page, under its own served path.
    struct Kept {
        File file = File::Blob;
        std::string source;
        std::string servedPath;
        std::string text;
        // Empty until the text has an address.
        std::string query;
        // The leases serving servedPath now (shared with their ends).
        std::shared_ptr<unsigned> leases = std::make_shared<unsigned>(0);
    };

    // The kept capture a text of this source goes to; none for a new one.
    Kept* keptFor(File file, std::string_view source, std::string_view text);

    Server server_;
    Clock clock_;
    // The page's newest capture of each file, and each one a lease serves.
    std::list<Kept> kept_;
};

} // namespace orbelle::ui
