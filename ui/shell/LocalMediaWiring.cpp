/*
 * Builds, on attach, the local-media screen's controller and the local cast over a fresh set of
 * helpers: an image converter, a library of the user's Pictures, Videos and Music folders, a
 * preparer, a thumbnailer, a details worker, a serial listing queue and a reading pool, all
 * sharing one limits value. The cast reaches the shared web server, LAN address and cast session
 * through captured pointers. The controller reaches the cast and the library. Background and
 * foreground notifications flip the cast's background flag and reach the controller only while it
 * lives. Detach tears everything down, subscriptions first, and attach detaches before it builds.
 */
#include "ui/shell/LocalMediaWiring.h"

#include "app/base/AppPaths.h"
#include "app/base/AppSettings.h"
#include "app/cast/CastSession.h"
#include "app/localmedia/LocalCast.h"
#include "app/localmedia/PixbufImageConverter.h"
#include "app/network/LanAddress.h"
#include "localmedia/ItemDetailsWorker.h"
#include "localmedia/MediaLibrary.h"
#include "localmedia/MediaPreparer.h"
#include "localmedia/MediaProbe.h"
#include "localmedia/Thumbnailer.h"
#include "sdk/cpp/base/JobThreads.h"
#include "sdk/cpp/base/MainThreadCheck.h"
#include "sdk/cpp/base/SerialQueue.h"
#include "streaming/LocalWebServer.h"
#include "ui/localmedia/LocalMediaController.h"

#include <gio/gio.h>
#include <glib.h>

namespace orbelle::ui {
namespace {
// The user's folder of a kind, else $HOME/<fallback>.
std::string specialFolder(GUserDirectory kind, const char* fallback) {
    // g_get_user_special_dir returns null when no such folder is set; then the fallback sits under
    // home, so HOME=/home/u with "Videos" gives "/home/u/Videos".
    if (const char* folder = g_get_user_special_dir(kind))
        return folder;
    return std::string(g_get_home_dir()) + "/" + fallback;
}
} // namespace

LocalMediaWiring::LocalMediaWiring(Services services) : services_(std::move(services)) {}

// Destroying the wiring tears down in the same order as the page's going, so no helper outlives
// the services it was given.
LocalMediaWiring::~LocalMediaWiring() { detachLocalMedia(); }

LocalMediaController& LocalMediaWiring::attachLocalMedia(LocalMediaScreen screen) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Re-attaching replaces the whole set: the old subscriptions, controller, cast and workers are
    // dropped before new ones are made, so two controllers never answer the same notifications.
    detachLocalMedia();
    // One default limits value goes to the library, preparer, thumbnailer, details worker, read
    // threads, probe and cast, so they all work within the same bounds.
    const localmedia::LocalMediaLimits limits;
    images_ = std::make_unique<app::PixbufImageConverter>();
    library_ = std::make_unique<localmedia::MediaLibrary>(
        localmedia::MediaLibrary::Folders{specialFolder(G_USER_DIRECTORY_PICTURES, "Pictures"),
                                          specialFolder(G_USER_DIRECTORY_VIDEOS, "Videos"),
                                          specialFolder(G_USER_DIRECTORY_MUSIC, "Music")},
        limits);
    const app::AppPaths& paths = services_.paths;
    tidelink::base::MainQueue& mainQueue = services_.mainQueue;
    // The converter must exist before the preparer and thumbnailer take it by reference, and the
    // thumbnailer before the details worker.
    preparer_ = std::make_unique<localmedia::MediaPreparer>(paths.documents(), *images_, mainQueue, limits);
    thumbnailer_ = std::make_unique<localmedia::Thumbnailer>(paths.cacheDir() + "/thumbnails", *images_, limits);
    details_ = std::make_unique<localmedia::ItemDetailsWorker>(*thumbnailer_, mainQueue, limits);
    listing_ = std::make_unique<tidelink::base::SerialQueue>("media list");
    // A read of a file on a share that stopped answering holds only its own
    // request: a later cast and the listings still go, and quitting waits
    // for it no longer than a helper's grace.
    castReads_ = std::make_unique<tidelink::base::JobThreads>("media read", limits.killGrace);
    // Two routes: reads go to castReads_, a thread per job, while listings go to listing_, one
    // serial queue. Both lambdas hold raw pointers, which stay valid only because detach resets
    // the cast and controller before these queues.
    const auto readInBackground = [threads = castReads_.get()](std::function<void()> job) {
        threads->post(std::move(job));
    };
    const auto runInBackground = [queue = listing_.get()](std::function<void()> job) {
        queue->post(std::move(job));
    };

    streaming::LocalWebServer* webServer = &services_.webServer;
    app::LocalCast::Services cast{mainQueue, services_.settings, *library_, *preparer_};
    // The URL is built at call time from the current LAN address, so a network change after attach
    // is picked up by the next cast.
    cast.urlFor = [webServer, lan = &services_.lanAddress](const std::string& servedPath) {
        return webServer->urlFor(lan->current(), servedPath);
    };
    cast.runInBackground = readInBackground;
    // Looks share the read threads with reads, so neither waits behind the listing queue.
    cast.lookInBackground = readInBackground;
    cast.probe = [limits](const std::string& path) { return localmedia::MediaProbe::probe(path, limits); };
    cast.serveHandedFile = [webServer](int fd, const std::string& name) {
        return webServer->serveHandedFile(fd, name);
    };
    cast.stopServingHandedFile = [webServer](const std::string& servedPath) {
        webServer->stopServingHandedFile(servedPath);
    };
    cast.limits = limits;
    localCast_ = std::make_unique<app::LocalCast>(std::move(cast));
    localCast_->setCastPort(&services_.castSession);

    LocalMediaController::Services services{mainQueue, screen.alerts, services_.settings, *library_, *preparer_,
                                            *localCast_, details_.get()};
    services.runInBackground = runInBackground;
    services.openFolder = [](const std::string& folder) {
        gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
        if (uri) {
            g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
            g_free(uri);
        }
    };
    localMedia_ = LocalMediaController::create(std::move(services), screen.view);

    // The weak pointer keeps the subscriptions from holding the controller alive. The raw cast
    // pointer stays valid because both subscriptions are reset before localCast_.
    std::weak_ptr<LocalMediaController> weak = localMedia_;
    app::LocalCast* localCast = localCast_.get();
    localMediaBackground_ =
        services_.notifications.subscribe(app::notification::kDidEnterBackground, [weak, localCast](const std::any&) {
            // The cast's flag is set before the controller's hook, and it is set even if the
            // controller has already gone.
            localCast->setInBackground(true);
            if (auto controller = weak.lock())
                controller->applicationDidEnterBackground();
        });
    localMediaForeground_ =
        services_.notifications.subscribe(app::notification::kWillEnterForeground, [weak, localCast](const std::any&) {
            localCast->setInBackground(false);
            if (auto controller = weak.lock())
                controller->applicationWillEnterForeground();
        });
    return *localMedia_;
}

void LocalMediaWiring::detachLocalMedia() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Subscriptions go first so no notification lands mid-teardown. Then the controller and cast
    // go, before the queues they post to, and last the helpers the earlier objects hold references
    // into.
    localMediaBackground_.reset();
    localMediaForeground_.reset();
    localMedia_.reset();
    localCast_.reset();
    details_.reset();
    listing_.reset();
    castReads_.reset();
    thumbnailer_.reset();
    preparer_.reset();
    library_.reset();
    images_.reset();
}

} // namespace orbelle::ui
