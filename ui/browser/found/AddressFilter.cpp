/*
 * Builds two substring blocklists and tests lower-case addresses against them. The constructor
 * makes one shared list from the built-in markers plus the caller's studio-clip names and outside
 * hosts, then copies it into each list and appends that list's own extra markers. Each `passes…`
 * method runs the same substring scan over its own list. Matching is case-sensitive, so callers
 * lower-case the address first, and a marker holding an upper-case letter never matches.
 */
#include "ui/browser/found/AddressFilter.h"

#include "app/base/ProductAddresses.h"

#include <algorithm>
#include <iterator>

namespace orbelle::ui {
namespace {

// Placeholder, blank and test clips; pre-roll and ad words; notification
// sounds; path fragments. Both lists.
constexpr const char* kShared[] = {
    "blank.mp4", "blank2.mp4", "stub.mp4", "empty.mp4", "play.m4a", "404.mp4", "autoplay.mp4",
    "black.mp4", "nolink.mp4", "universal.mp4", "blackscreen60.mp4", "null.html", "null.mp4",
    "video1s.mp4", "error.mp4", "file.mp4", "1.mp4", "white.mp4", "video_short.mp4", "640x360.mp4",
    "360x640.mp4",
    "preroll.mp4", "prerollinit.mp4", "prescreen.15s.mp4", "casino", "creative", "banner",
    "chat_sound.wav", "message_received.mp3",
    "/hd/img/", ".com/content/stream/agl/", "/tp-content/uploads/",
};
constexpr const char* kPlayVideoOnly[] = {"web_video_ads"};
constexpr const char* kTableOfContentsOnly[] = {"video_ads", "pltype=adhost"};

// True when no marker occurs anywhere in the address. For example, an address ending in
// "preroll.mp4" fails. An empty marker list passes every address. An empty marker string is found
// in every address, so it would block them all.
bool passes(const std::vector<std::string>& markers, std::string_view address) {
    return std::none_of(markers.begin(), markers.end(),
                        [&](const std::string& marker) { return address.find(marker) != std::string_view::npos; });
}

} // namespace

AddressFilter::Names AddressFilter::Names::product() {
    Names names;
    // The default constructor argument takes these product names, so a test can pass its own
    // `Names` instead.
    names.studioClips.assign(std::begin(app::product::kStudioLogoClips), std::end(app::product::kStudioLogoClips));
    names.outsideHosts.assign(std::begin(app::product::kNonVideoHosts), std::end(app::product::kNonVideoHosts));
    return names;
}

AddressFilter::AddressFilter(Names names) {
    // Both lists start from this one ordered copy. Adding a marker here or to `Names` affects both
    // checks, while each `…Only` array affects just one.
    std::vector<std::string> shared(std::begin(kShared), std::end(kShared));
    shared.insert(shared.end(), names.studioClips.begin(), names.studioClips.end());
    shared.insert(shared.end(), names.outsideHosts.begin(), names.outsideHosts.end());
    playVideo_ = shared;
    playVideo_.insert(playVideo_.end(), std::begin(kPlayVideoOnly), std::end(kPlayVideoOnly));
    tableOfContents_ = shared;
    tableOfContents_.insert(tableOfContents_.end(), std::begin(kTableOfContentsOnly), std::end(kTableOfContentsOnly));
}

bool AddressFilter::passesPlayVideo(std::string_view lowerCaseAddress) const {
    return passes(playVideo_, lowerCaseAddress);
}

bool AddressFilter::passesTableOfContents(std::string_view lowerCaseAddress) const {
    return passes(tableOfContents_, lowerCaseAddress);
}

} // namespace orbelle::ui
