#pragma once

#include <memory>

namespace tideplay {
class RemoteMediaPlayer;
}

namespace orbelle::app {

// What the local-media screens need of the browser's cast connection
// (the cast session implements it). Main thread only.
class LocalMediaCastPort {
public:
    virtual ~LocalMediaCastPort() = default;
    virtual bool isConnected() const = 0;
    // Read at call time: the selection can change between two calls.
    virtual std::shared_ptr<tideplay::RemoteMediaPlayer> selectedPlayer() const = 0;
    virtual void setSplashLoaded(bool loaded) = 0;
    // The found video on the TV is no longer one of the page's.
    virtual void clearSelectedVideo() = 0;
    virtual void setStopWorkaround(bool on) = 0;
    virtual void stopCastMedia() = 0;
    // Puts the browser on top.
    virtual void openBrowser() = 0;
};

} // namespace orbelle::app
