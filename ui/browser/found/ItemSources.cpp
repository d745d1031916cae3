/*
 * Words the share text and chooses the shared address for each target. The mail command joins the
 * mail text, a space and the page address into one body for xdg-email. Both switches cover every
 * target, so their trailing returns run only for a value outside the enumerators.
 */
#include "ui/browser/found/ItemSources.h"

#include "app/base/ProductAddresses.h"

namespace orbelle::ui {

std::string ItemSources::subject() {
    return "Orbelle for Razu TV";
}

std::string ItemSources::text(Target target, std::string_view videoAddress) {
    const std::string video(videoAddress);
    switch (target) {
    case Target::Placeholder:
        return {};
    case Target::Facebook:
        // Uses the product's web address constant, while Twitter uses the social handle constant
        // instead.
        return "#Streaming " + video + " with Orbelle for #RazuTV. Check out " + app::product::kProductWebAddress;
    case Target::Twitter:
        return "#Streaming " + video + " with " + app::product::kSocialHandle + " for #RazuTV";
    case Target::Mail:
        return "I'm streaming " + video + " with Orbelle for Razu TV from";
    case Target::Other:
        return video;
    }
    return video;
}

std::string ItemSources::address(Target target, std::string_view videoAddress, std::string_view websiteAddress) {
    switch (target) {
    case Target::Facebook:
    case Target::Twitter:
    case Target::Mail:
        // Social and mail targets share the page the video was found on, not the video itself.
        return std::string(websiteAddress);
    case Target::Placeholder:
    case Target::Other:
        return std::string(videoAddress);
    }
    // Falls back to the video address.
    return std::string(videoAddress);
}

std::vector<std::string> ItemSources::mailCommand(std::string_view videoAddress, std::string_view websiteAddress) {
    // For video v and page s, the body is the mail text naming v, a space, then s. The argument
    // vector is handed over as separate entries rather than as one command line.
    return {"xdg-email", "--subject", subject(), "--body",
            text(Target::Mail, videoAddress) + " " + address(Target::Mail, videoAddress, websiteAddress)};
}

} // namespace orbelle::ui
