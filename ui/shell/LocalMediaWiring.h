#pragma once

// The local-media screen's wiring: its controller, the local cast and their
// services (the library over the user's Pictures, Videos and Music folders,
// the preparer, the thumbnails and details, the listing worker and the
// cast's reading threads), joined to the cast session and to the application's background
// and return; made with its page, gone with it. Main thread only.

#include "app/base/NotificationCenter.h"

#include <memory>

namespace tidelink::base {
class JobThreads;
class MainQueue;
class SerialQueue;
} // namespace tidelink::base

namespace orbelle::streaming {
class LocalWebServer;
}

namespace orbelle::app {
class AppPaths;
class AppSettings;
class CastSession;
class LocalCast;
class LanAddress;
class PixbufImageConverter;
} // namespace orbelle::app

namespace orbelle::localmedia {
class ItemDetailsWorker;
class MediaLibrary;
class MediaPreparer;
class Thumbnailer;
} // namespace orbelle::localmedia

namespace orbelle::ui {

class AlertPresenter;
class LocalMediaController;
class LocalMediaView;

class LocalMediaWiring {
public:
    struct Services {
        tidelink::base::MainQueue& mainQueue;
        app::AppSettings& settings;
        app::NotificationCenter& notifications;
        const app::AppPaths& paths;
        streaming::LocalWebServer& webServer;
        const app::LanAddress& lanAddress;
        app::CastSession& castSession;
    };

    // What the local-media screen shows and asks, made with its page.
    struct LocalMediaScreen {
        LocalMediaView& view;
        AlertPresenter& alerts;
    };

    explicit LocalMediaWiring(Services services);
    ~LocalMediaWiring();
    LocalMediaWiring(const LocalMediaWiring&) = delete;
    LocalMediaWiring& operator=(const LocalMediaWiring&) = delete;

    LocalMediaController& attachLocalMedia(LocalMediaScreen screen);
    // The page goes: the controller and its services with it.
    void detachLocalMedia();
    // None until the page is attached.
    LocalMediaController* controller() { return localMedia_.get(); }
    app::LocalCast* localCast() { return localCast_.get(); }

private:
    Services services_;
    std::unique_ptr<app::PixbufImageConverter> images_;
    std::unique_ptr<localmedia::MediaLibrary> library_;
    std::unique_ptr<localmedia::MediaPreparer> preparer_;
    std::unique_ptr<localmedia::Thumbnailer> thumbnailer_;
    std::unique_ptr<localmedia::ItemDetailsWorker> details_;
    std::unique_ptr<tidelink::base::SerialQueue> listing_;
    // The local cast's reads and looks, each on a thread of its own.
    std::unique_ptr<tidelink::base::JobThreads> castReads_;
    std::unique_ptr<app::LocalCast> localCast_;
    std::shared_ptr<LocalMediaController> localMedia_;
    app::NotificationCenter::Subscription localMediaBackground_;
    app::NotificationCenter::Subscription localMediaForeground_;
};

} // namespace orbelle::ui
