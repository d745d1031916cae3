#pragma once

// The address of a found video: made absolute against the page, and a video
// site's MP4 address replaced by its HLS manifest.

#include "app/base/ProductAddresses.h"

#include <optional>
#include <string>
#include <string_view>

namespace orbelle::app {

class VideoAddress {
public:
    // The one rule that joins an address to the page it was found on (or a
    // variant line to its master playlist): against the page's scheme,
    // host, port and path as written, and the address field's text (whose
    // trailing "/" keeps the page's last path component as a folder).
    // "//x" takes the page's scheme, "/x" its origin, anything else its
    // folder: the path with every occurrence of its last component
    // removed. An absolute http or https address (UrlHost::httpScheme, the
    // scheme in any letter case) stays as it is but for its scheme, given in
    // lower case; every other address stays as it is while there is no page.
    static std::string resolve(std::string_view reported, const std::string& pageUrl, const std::string& fieldText);
    // A found video's address: resolved, without tabs and line breaks.
    static std::string absolute(std::string_view reported, const std::string& pageUrl, const std::string& fieldText);
    // Whether the text is an absolute URL the TV can be handed.
    static bool isUrl(const std::string& address);
    // An MP4 of the video site's media host, which has an HLS manifest.
    static bool isVideoSiteMp4(const std::string& url, const product::VideoHosts& hosts);
    // The manifest address a video-site page names, when it names one.
    static std::optional<std::string> manifestIn(const std::string& page, const product::VideoHosts& hosts);
};

} // namespace orbelle::app
