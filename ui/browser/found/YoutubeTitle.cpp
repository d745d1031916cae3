/*
 * Picks the text shown for a found video. On the maker or video site it is the page title.
 * Otherwise it is a fixed label for media-host, blob and data stream addresses, or else the
 * address itself. The first matching test wins.
 */
#include "ui/browser/found/YoutubeTitle.h"

#include "app/base/ProductAddresses.h"

namespace orbelle::ui {

YoutubeTitle::Hosts YoutubeTitle::Hosts::product() {
    return Hosts{app::product::kMakerSiteHost, app::product::kVideoSiteHostSuffix,
                 app::product::kVideoSiteStreamHost};
}

YoutubeTitle::YoutubeTitle(Hosts hosts) : hosts_(std::move(hosts)) {}

YoutubeTitle::Title YoutubeTitle::rewriteYoutubeUrl(std::string_view videoAddress, std::string_view currentHost,
                                                    std::string_view pageTitle) const {
    // An empty host never takes the suffix test. A title that is "- YouTube" alone marks one not
    // yet filled in, so the table asks again.
    if (currentHost == hosts_.makerSiteHost ||
        (!currentHost.empty() && currentHost.ends_with(hosts_.videoSiteHostSuffix))) {
        return Title{std::string(pageTitle), pageTitle == "- YouTube"};
    }
    if (videoAddress.find(hosts_.videoSiteMediaHost + "/") != std::string_view::npos)
        return Title{"Embedded Video"};
    if (videoAddress.find("/blob.m3u8?") != std::string_view::npos)
        return Title{"Blob Video"};
    if (videoAddress.find("/data.m3u8?") != std::string_view::npos)
        return Title{"Data Video"};
    return Title{std::string(videoAddress)};
}

} // namespace orbelle::ui
