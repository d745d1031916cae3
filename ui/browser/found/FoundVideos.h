#pragma once

#include "app/cast/FoundVideo.h"

#include <optional>
#include <string>
#include <vector>

namespace orbelle::ui {

// What the page scripts reported of the current page, kept by the browser
// screen (main thread).
struct FoundVideos {
    // The found videos in the order reported, each made whole where its
    // message was read (captured playlists under the web server's
    // addresses). None when nothing was found; never an empty list.
    std::optional<std::vector<app::FoundVideo>> videos;
    // Frame addresses of the main page that may hold a player; none when
    // there are none. Survives new loads.
    std::optional<std::vector<std::string>> iframeList;
    // The last accepted "playVideo" address; while not empty, the table of
    // contents and the video referer are not taken.
    std::optional<std::string> playerUrl;
    // The page's referer text for its videos; every found video carries it.
    std::optional<std::string> videoRefererUrl;

    // The bar "External Videos detected. Tap here to open video." shows
    // under the navigation bar, this high, exactly while there are frames.
    static constexpr int kFramesBarHeight = 38;
    bool framesBarVisible() const { return iframeList.has_value(); }

    // A new page load.
    void pageLoadStarted() {
        videos.reset();
        playerUrl.reset();
        videoRefererUrl.reset();
    }
    // The user left the page (a load, back, forward, reload): the player
    // address and the referer go, from the videos still listed until the
    // load starts too.
    void pageLeft() {
        playerUrl.reset();
        videoRefererUrl.reset();
        if (videos) {
            for (app::FoundVideo& video : *videos)
                video.referer.clear();
        }
    }
};

} // namespace orbelle::ui
