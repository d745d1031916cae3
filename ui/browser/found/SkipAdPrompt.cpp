/*
 * Shows one skip-ad toast at a time and acts on the tap. A first tap on the video site reloads the
 * main view, and later taps run the page's skip script, scoped to a frame when a token was given.
 * A shared alive flag lets a late toast callback see that the prompt is gone.
 */
#include "ui/browser/found/SkipAdPrompt.h"

#include "app/base/Localization.h"
#include "app/base/ProductAddresses.h"

namespace orbelle::ui {

SkipAdPrompt::Hosts SkipAdPrompt::Hosts::product() {
    return Hosts{app::product::kMakerSiteHost, app::product::kVideoSiteHostSuffix};
}

SkipAdPrompt::SkipAdPrompt(Host& host, Flags& flags, Hosts hosts)
    : host_(host), flags_(flags), hosts_(std::move(hosts)), alive_(std::make_shared<bool>(true)) {}

// The toast callbacks hold only a weak copy, so after this they return without touching the
// destroyed object.
SkipAdPrompt::~SkipAdPrompt() {
    *alive_ = false;
}

void SkipAdPrompt::show(const std::string& frameToken, std::string_view addressFieldHost,
                        std::string_view mainViewHost) {
    // A toast already showing blocks a new one, and so does the maker site in the address field.
    if (addressFieldHost == hosts_.makerSiteHost || flags_.isShowingToast)
        return;
    flags_.isShowingToast = true;
    // An empty main-view host never counts as the video site.
    const bool onVideoSite = !mainViewHost.empty() && mainViewHost.ends_with(hosts_.videoSiteHostSuffix);
    std::weak_ptr<bool> alive = alive_;
    host_.showToast(app::tr("Video AD detected"), app::tr("Tap here to skip Video-Ad"), kToastSeconds,
                    [this, alive, onVideoSite, frameToken](bool tapped) {
                        const auto living = alive.lock();
                        if (!living || !*living)
                            return;
                        // Cleared on either tap or dismissal, so the next detection can prompt
                        // again.
                        flags_.isShowingToast = false;
                        if (!tapped)
                            return;
                        // youtubeReloaded stays set after the first reload, so later taps on the
                        // video site run the skip script.
                        if (onVideoSite && !flags_.youtubeReloaded) {
                            flags_.youtubeReloaded = true;
                            host_.reloadMainView();
                            return;
                        }
                        if (frameToken.empty())
                            host_.callFunction("quennetSkipAd();", {});
                        else
                            host_.callFunction("quennetSkipAd(frame);", {{"frame", frameToken}});
                    });
}

} // namespace orbelle::ui
