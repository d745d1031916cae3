#include "ui/shell/CompositionRoot.h"

#include "app/adblock/AdBlockLaunch.h"
#include "app/base/AppSettings.h"
#include "app/bookmarks/FirstBookmarks.h"
#include "app/bookmarks/SyncFolder.h"
#include "app/cast/PlayerClient.h"
#include "app/desktop/MprisService.h"
#include "app/network/HttpFetch.h"
#include "app/shell/SilentPlayer.h"
#include "sdk/cpp/base/MainThreadCheck.h"
#include "ui/cast/CastPicker.h"
#include "ui/cast/DelegateHandoffServices.h"
#include "ui/cast/MediaControls.h"
#include "ui/shell/BundledPictures.h"

namespace orbelle::ui {

CompositionRoot::CompositionRoot(Edges edges, app::AppPaths paths, app::AppDelegate::Options options)
    : edges_(edges), proxy_(lanAddress_), webServer_(streaming::ServedFolders{paths.documents(), paths.tmp()}) {
    // From here on, debug builds check the "Main thread only" entry points.
    tidelink::base::MainThreadCheck::watch(&edges_.mainQueue);
    delegate_ = std::make_unique<app::AppDelegate>(edges_.mainQueue, std::move(paths), std::move(options),
                                                   app::AppDelegate::Servers{proxy_, webServer_});
    app::AppDelegate& delegate = *delegate_;
    delegate.setFirstBookmarksWriter(
        [documents = delegate.paths().documents()] { app::FirstBookmarks::write(documents); });
    syncFolder_ = std::make_unique<app::SyncFolder>(
        edges_.mainQueue, [&delegate] { return delegate.settings().text(app::SyncFolder::kSettingKey); });
    delegate.setAdblockerLoader(app::AdBlockLaunch::prepare(
        {edges_.mainQueue, delegate.settings(), delegate.notifications(), delegate.paths().documents()}));

    castEnvironment_ = std::make_unique<app::DelegateCastEnvironment>(delegate, &webServer_);
    // The cache folder outlives the temporary one, which the launch empties.
    const app::AppPaths& folders = delegate.paths();
    castSession_ = std::make_unique<app::CastSession>(
        edges_.mainQueue, delegate.settings(), *castEnvironment_,
        app::CastSession::Splash{BundledPictures::writeSplash(folders.cacheDir()), folders.tmp()});
    // The search starts with the browser screen; the session hears every
    // device it finds.
    delegate.playerClient().addListener(castSession_->discoveryListener());
    handoffRequests_ = std::make_unique<app::HandoffRequests>(edges_.mainQueue, &app::HttpFetch::perform);
    neighbourProbe_ = std::make_unique<app::NeighbourProbe>(edges_.mainQueue);
}

CompositionRoot::~CompositionRoot() {
    detachMediaViews();
    detachCastScreens();
    neighbourProbe_.reset();
    handoffRequests_.reset();
    castSession_.reset();
    castEnvironment_.reset();
    syncFolder_.reset();
    delegate_.reset();
    tidelink::base::MainThreadCheck::watch(nullptr);
}

void CompositionRoot::attachCastScreens(CastScreens screens) {
    TIDELINK_MAIN_THREAD_ONLY();
    detachCastScreens();
    castPicker_ = std::make_unique<CastPicker>(
        *castSession_, screens.alerts,
        CastPicker::Hooks{edges_.wifiAddress, std::move(screens.browserOnTop), std::move(screens.openSettings)});
    handoffServices_ = std::make_unique<DelegateHandoffServices>(*delegate_, edges_.wifiAddress);
    handoff_ = std::make_unique<VideoHandoff>(*castSession_, *castPicker_, screens.alerts, *handoffRequests_,
                                              screens.page, *handoffServices_);
}

void CompositionRoot::detachCastScreens() {
    TIDELINK_MAIN_THREAD_ONLY();
    handoff_.reset();
    handoffServices_.reset();
    castPicker_.reset();
}

MediaControls& CompositionRoot::attachMediaViews(MediaViews views) {
    TIDELINK_MAIN_THREAD_ONLY();
    detachMediaViews();
    app::AppDelegate& delegate = *delegate_;
    mediaControls_ = std::make_unique<MediaControls>(MediaControls::Dependencies{
        edges_.mainQueue,
        *castSession_,
        delegate.settings(),
        views.barView,
        std::move(views.setBarShown),
        std::move(views.setRowShown),
        &delegate.silentPlayer(),
        std::move(views.raise),
        std::move(views.quit),
    });
    MediaControls& media = *mediaControls_;
    app::MprisService::Options options;
    options.artUrl = BundledPictures::nowPlayingIconUri(delegate.paths().cacheDir());
    mpris_ = std::make_unique<app::MprisService>(media, options);
    app::MprisService* mpris = mpris_.get();
    media.setNowPlayingHandler([mpris](const app::NowPlaying& nowPlaying) { mpris->update(nowPlaying); });
    media.setSeekedHandler([mpris](double seconds) { mpris->seeked(seconds); });
    return media;
}

void CompositionRoot::detachMediaViews() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (mediaControls_) {
        mediaControls_->setNowPlayingHandler({});
        mediaControls_->setSeekedHandler({});
    }
    mpris_.reset();
    mediaControls_.reset();
}

} // namespace orbelle::ui
