#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbelle::ui {

// Markers of addresses that are never the page's video (placeholders, ad
// clips, notification sounds, outside hosts): an address is dropped when
// its lower-case form contains one. "playVideo" and the table of contents
// use two lists (40 and 41 markers) that differ only in the ad folders.
class AddressFilter {
public:
    // What the product leaves open: two studio-logo clip names and five
    // outside hosts.
    struct Names {
        std::vector<std::string> studioClips;
        std::vector<std::string> outsideHosts;
        static Names product();
    };

    explicit AddressFilter(Names names = Names::product());

    const std::vector<std::string>& playVideoMarkers() const { return playVideo_; }
    const std::vector<std::string>& tableOfContentsMarkers() const { return tableOfContents_; }

    // Whether no marker of the list occurs in the lower-case address.
    bool passesPlayVideo(std::string_view lowerCaseAddress) const;
    bool passesTableOfContents(std::string_view lowerCaseAddress) const;

private:
    std::vector<std::string> playVideo_;
    std::vector<std::string> tableOfContents_;
};

} // namespace orbelle::ui
