#pragma once

#include "app/cast/CastTurns.h"
#include "app/cast/HandOverOptions.h"
#include "app/cast/HandOverUnderWay.h"
#include "app/cast/ServingLease.h"

#include <functional>
#include <string>

namespace orbelle::app {

// What the local-media screens need of the browser's cast connection
// (the cast session implements it). Main thread only.
class LocalMediaCastPort {
public:
    virtual ~LocalMediaCastPort() = default;
    // Held while a cast is worked out before its hand-over.
    virtual HandOverUnderWay handOverUnderWay() = 0;
    // The user asked for a cast: it is the latest from now on, and the one
    // asked for before it ends (its `ended` runs), whichever door it came
    // through. The user's Stop or Disconnect ends it too.
    virtual CastTurns::Turn beginCast(CastTurns::Ended ended) = 0;
    virtual bool isConnected() const = 0;
    // A local item goes to the TV: no found video is on it any more, and
    // the TV shows a picture (as it shows the splash) exactly when it is one.
    virtual void localMediaChosen(bool picture) = 0;
    // The session's one hand-over: stop, then the source two seconds later
    // on the TV selected by then. False when not connected. `served` keeps
    // what the source names served until the TV is given anything else,
    // is stopped or disconnected, reports that it stopped or plays another
    // source, or is given up after it was lost from the search (dropped at
    // once when not connected).
    virtual bool handOver(const std::string& url, const std::string& metadata, HandOverOptions options,
                          ServingLease served = {}) = 0;
    // Stops the TV and the cast under way wherever it stands; what the TV
    // was handed is served no more.
    virtual void stopCastMedia() = 0;
    // Puts the browser on top.
    virtual void openBrowser() = 0;
};

} // namespace orbelle::app
