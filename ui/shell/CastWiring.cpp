/*
 * Builds and tears down, on demand, the picker and hand-off over the cast screens and the media
 * controls over the page's views. Each attach first detaches, so a repeated attach replaces what
 * was there. Each detach resets objects in reverse of their dependencies, and the destructor
 * detaches both sets.
 */
#include "ui/shell/CastWiring.h"

#include "app/base/AppPaths.h"
#include "app/base/AppSettings.h"
#include "app/base/SilentPlayer.h"
#include "app/cast/CastSession.h"
#include "app/cast/HandoffRequests.h"
#include "app/desktop/MprisService.h"
#include "app/network/LanAddress.h"
#include "app/shell/UserAgent.h"
#include "sdk/cpp/base/MainThreadCheck.h"
#include "streaming/StreamProxy.h"
#include "ui/cast/CastPicker.h"
#include "ui/cast/HandoffServices.h"
#include "ui/cast/MediaControls.h"
#include "ui/shell/BundledPictures.h"

namespace orbelle::ui {

CastWiring::CastWiring(Services services) : services_(std::move(services)) {}

CastWiring::~CastWiring() {
    detachMediaViews();
    detachCastScreens();
}

void CastWiring::attachCastScreens(CastScreens screens) {
    TIDELINK_MAIN_THREAD_ONLY();
    detachCastScreens();
    // Holds the LAN address by pointer and reads it on each call, so the picker and the hand-off
    // services both see the current Wi-Fi address.
    auto wifi = [lan = &services_.lanAddress] { return lan->current(); };
    castPicker_ = std::make_unique<CastPicker>(
        services_.castSession, screens.alerts,
        CastPicker::Hooks{wifi, std::move(screens.browserOnTop), std::move(screens.openSettings)});
    handoffServices_ = std::make_unique<HandoffServices>(
        services_.proxy, wifi, [] { return app::UserAgent::current(); },
        [report = services_.reportVideo](const app::FoundVideo& video, std::function<void(bool)> done) {
            report(video, std::move(done));
        });
    // The hand-off is given references to the picker and the hand-off services made above, so it
    // must be made after them.
    handoff_ = std::make_unique<VideoHandoff>(services_.castSession, *castPicker_, screens.alerts,
                                              services_.handoffRequests, screens.page, *handoffServices_);
}

void CastWiring::detachCastScreens() {
    TIDELINK_MAIN_THREAD_ONLY();
    // The hand-off goes first because it refers to the picker and the hand-off services.
    handoff_.reset();
    handoffServices_.reset();
    castPicker_.reset();
}

MediaControls& CastWiring::attachMediaViews(MediaViews views) {
    TIDELINK_MAIN_THREAD_ONLY();
    detachMediaViews();
    mediaControls_ = std::make_unique<MediaControls>(MediaControls::Dependencies{
        services_.mainQueue,
        services_.castSession,
        services_.settings,
        views.barView,
        std::move(views.setBarShown),
        std::move(views.setRowShown),
        &services_.silentPlayer,
        std::move(views.raise),
        std::move(views.quit),
    });
    MediaControls& media = *mediaControls_;
    app::MprisService::Options options;
    options.artUrl = BundledPictures::nowPlayingIconUri(services_.paths.cacheDir());
    // The MPRIS service is made over the media controls, so it must go before them.
    mpris_ = std::make_unique<app::MprisService>(media, options);
    app::MprisService* mpris = mpris_.get();
    // These handlers hold a raw pointer to the MPRIS service; detachMediaViews clears them before
    // that service is reset.
    media.setNowPlayingHandler([mpris](const app::NowPlaying& nowPlaying) { mpris->update(nowPlaying); });
    media.setSeekedHandler([mpris](double seconds) { mpris->seeked(seconds); });
    return media;
}

void CastWiring::detachMediaViews() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Clearing the handlers first keeps a late now-playing or seek update from reaching the MPRIS
    // service while it is being freed.
    if (mediaControls_) {
        mediaControls_->setNowPlayingHandler({});
        mediaControls_->setSeekedHandler({});
    }
    mpris_.reset();
    mediaControls_.reset();
}

} // namespace orbelle::ui
