#pragma once

// What the browser screen tells the cast session and asks of it: the page
// left or a new one started, the application's states, the TV's media;
// without a session, the player search moves instead. Holds the playback
// bar and media controls the screen relays its shape to. Main thread only.

#include "app/cast/CastState.h"

#include <functional>

namespace orbelle::app {
class CastSession;
} // namespace orbelle::app

namespace orbelle::ui {

class MediaControls;

class BrowserCastLink {
public:
    // The player search without a session: started at set-up, resumed in
    // the foreground, closed in the background (each may be empty).
    struct DeviceSearch {
        std::function<void()> start;
        std::function<void()> resume;
        std::function<void()> close;
    };

    explicit BrowserCastLink(DeviceSearch search) : search_(std::move(search)) {}

    // The session the screen shows and tells what the user does (none
    // detaches: nothing is found or cast).
    void attach(app::CastSession* session) { session_ = session; }
    app::CastSession* session() const { return session_; }
    // The attached session's state; without one, that of a session that
    // found nothing.
    const app::CastState& state() const;
    // The playback bar and the desktop's media controls, made once the cast
    // session exists (none: they went).
    void setMediaControls(MediaControls* controls) { mediaControls_ = controls; }
    MediaControls* mediaControls() const { return mediaControls_; }

    void startSearch();
    // The user left the page; a new page started loading.
    void pageLeft();
    void pageStarted();
    void becameActive();
    void willEnterForeground();
    void didEnterBackground();
    // The screen's shape changed, or a cast stopped in the background: the
    // bottom bar chooses again.
    void relayoutControls();

    bool mayHaveMediaLoaded() const;

private:
    DeviceSearch search_;
    app::CastSession* session_ = nullptr;
    MediaControls* mediaControls_ = nullptr;
};

} // namespace orbelle::ui
