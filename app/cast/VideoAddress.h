#pragma once

// The address of a found video as the TV gets it: made absolute against
// the page, and a video site's MP4 address replaced by its HLS manifest.

#include "app/base/ProductAddresses.h"

#include <optional>
#include <string>

namespace orbelle::app {

class VideoAddress {
public:
    // The found address against the web view's current page and the
    // address field's text (whose trailing "/" keeps the page's last path
    // component as a folder). Addresses beginning with "http", and every
    // address while there is no page, stay as they are.
    static std::string resolve(const std::string& found, const std::string& pageUrl, const std::string& fieldText);
    // Without tab characters, when it is a URL.
    static std::optional<std::string> asUrl(std::string address);
    // An MP4 of the video site's media host, which has an HLS manifest.
    static bool isVideoSiteMp4(const std::string& url, const product::VideoHosts& hosts);
    // The manifest address a video-site page names, when it names one.
    static std::optional<std::string> manifestIn(const std::string& page, const product::VideoHosts& hosts);
};

} // namespace orbelle::app
