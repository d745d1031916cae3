#pragma once

#include <string>
#include <string_view>

namespace orbelle::ui {

// The list title of a found video (the found-video row's detail text and
// the cast metadata's "description"): `rewriteYoutubeUrl`.
class YoutubeTitle {
public:
    struct Hosts {
        // The maker's web site host, compared whole.
        std::string makerSiteHost;
        // Every host of the video site ends with it.
        std::string videoSiteHostSuffix;
        // Found in a video address (followed by "/") of the video site's
        // media streams.
        std::string videoSiteMediaHost;
        static Hosts product();
    };
    struct Title {
        std::string text;
        // The page's title was the video site's placeholder: ask again when
        // the table reloads.
        bool reloadTable = false;
    };

    explicit YoutubeTitle(Hosts hosts = Hosts::product());

    // currentHost and pageTitle: the main web view's host and title.
    Title rewriteYoutubeUrl(std::string_view videoAddress, std::string_view currentHost,
                            std::string_view pageTitle) const;

private:
    Hosts hosts_;
};

} // namespace orbelle::ui
