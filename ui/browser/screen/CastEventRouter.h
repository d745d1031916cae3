#pragma once

// The browser screen's answer to each event of the cast session: which of
// its views redraws or what it shows. Every kind is named (no default), so
// a new kind is a compiler warning until it is routed. Main thread only.

#include <functional>

namespace orbelle::app {
struct CastEvent;
}

namespace orbelle::ui {

class CastEventRouter {
public:
    struct Views {
        // The cast button and the bars that follow the connection.
        std::function<void()> updateButtons;
        std::function<void()> reloadFoundVideoRow;
        // The bottom bar's choice of the playback bar and the row.
        std::function<void()> updateBottomBar;
        std::function<void()> resetPlaybackBar;
        std::function<void()> redrawPlaybackBar;
        std::function<void()> showLoadQuestion;
        std::function<void()> withdrawLoadQuestion;
        // The TV reported an error for the found video: the next rung, or
        // the load failure.
        std::function<void()> retryCast;
        std::function<void()> showLoadFailed;
        // A TV joined: the connection's alerts and what waited for it.
        std::function<void()> tvJoined;
        // The overlays and plain messages of the connection.
        std::function<void(const app::CastEvent&)> showOverlay;
    };

    explicit CastEventRouter(Views views) : views_(std::move(views)) {}

    void route(const app::CastEvent& event) const;

private:
    Views views_;
};

} // namespace orbelle::ui
