#pragma once

// The cast screens' wiring: the device picker and the found video's
// hand-off, made with the browser screen, and the playback bar's controls
// with the desktop's media controls (MPRIS) over the views the page made.
// Each goes with its views, and no hook is left calling into them. Main
// thread only.

#include "app/cast/FoundVideo.h"
#include "ui/cast/PlaybackBar.h"
#include "ui/cast/VideoHandoff.h"

#include <functional>
#include <memory>

namespace tidelink::base {
class MainQueue;
}

namespace orbelle::streaming {
class StreamProxy;
}

namespace orbelle::app {
class AppPaths;
class AppSettings;
class CastSession;
class HandoffRequests;
class LanAddress;
class MprisService;
class SilentPlayer;
} // namespace orbelle::app

namespace orbelle::ui {

class AlertPresenter;
class CastPicker;
class HandoffServices;
class MediaControls;

class CastWiring {
public:
    struct Services {
        tidelink::base::MainQueue& mainQueue;
        app::CastSession& castSession;
        app::AppSettings& settings;
        app::SilentPlayer& silentPlayer;
        streaming::StreamProxy& proxy;
        const app::LanAddress& lanAddress;
        app::HandoffRequests& handoffRequests;
        const app::AppPaths& paths;
        // The support mail about a video the TV did not play; false when
        // none was sent.
        std::function<void(const app::FoundVideo& video, std::function<void(bool)> done)> reportVideo;
    };

    // What the picker and the hand-off show and ask, made with the browser
    // screen.
    struct CastScreens {
        AlertPresenter& alerts;
        // The browser screen's page as the hand-off sees it.
        VideoHandoff::Page& page;
        // The browser is the side menu's top screen.
        std::function<bool()> browserOnTop;
        std::function<void()> openSettings;
    };

    // The views the media controls drive, made with the browser screen.
    struct MediaViews {
        PlaybackBar::View& barView;
        // The playback bar's items are in the bottom bar (true) or not.
        std::function<void(bool shown)> setBarShown;
        // The found-video row is in the bottom bar (true, and it reloads) or
        // taken out.
        std::function<void(bool shown)> setRowShown;
        // The window comes forward, and the application's own way out.
        std::function<void()> raise;
        std::function<void()> quit;
    };

    explicit CastWiring(Services services);
    ~CastWiring();
    CastWiring(const CastWiring&) = delete;
    CastWiring& operator=(const CastWiring&) = delete;

    // Makes the device picker and the found video's hand-off over these.
    void attachCastScreens(CastScreens screens);
    // They go: the picker and the hand-off with them.
    void detachCastScreens();
    // None until the screens are attached.
    CastPicker* castPicker() { return castPicker_.get(); }
    VideoHandoff* videoHandoff() { return handoff_.get(); }

    // Makes the playback bar's and the bottom toolbar's controls over these
    // views, and the desktop's media controls (MPRIS) over them.
    MediaControls& attachMediaViews(MediaViews views);
    // The views go: the media controls with them.
    void detachMediaViews();
    // None until the views are attached.
    MediaControls* mediaControls() { return mediaControls_.get(); }
    app::MprisService* mpris() { return mpris_.get(); }

private:
    Services services_;
    std::unique_ptr<CastPicker> castPicker_;
    std::unique_ptr<HandoffServices> handoffServices_;
    std::unique_ptr<VideoHandoff> handoff_;
    std::unique_ptr<MediaControls> mediaControls_;
    // Owning the bus name anew would make the desktop's player widget
    // flicker: it lives as long as the views.
    std::unique_ptr<app::MprisService> mpris_;
};

} // namespace orbelle::ui
