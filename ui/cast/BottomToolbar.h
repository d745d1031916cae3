#pragma once

#include "sdk/cpp/base/MainQueue.h"

#include <memory>

namespace orbelle::ui {

// Chooses what the browser's bottom bar shows: the playback bar while the
// TV has media loaded and the setting "playbar" is on, otherwise the
// found-video row (`updateTableViewPrepare`, `updateTableViewNeu`). The
// playback bar, lock-screen controls and now-playing belong to the
// playback screen logic; they reach this through Hooks. Main queue only.
class BottomToolbar {
public:
    class Hooks {
    public:
        virtual ~Hooks() = default;
        virtual bool isMediaLoaded() const = 0;
        // The player state of the TV's last status (4 is PAUSED).
        virtual int mediaState() const = 0;
        // The setting "playbar".
        virtual bool playbarEnabled() const = 0;
        // Seconds; 0 is a live stream.
        virtual double streamDuration() const = 0;
        virtual void registerRemoteCommands() = 0;
        virtual void unregisterRemoteCommands() = 0;
        virtual void playSilentPlayer() = 0;
        virtual void pauseSilentPlayer() = 0;
        // The playback bar's one-second refresh (`updateInterfaceFromCast`).
        virtual void refreshPlaybackBar() = 0;
        // The found-video row leaves the bar; the playback items come in
        // (the live ones without a duration).
        virtual void showPlaybackBar(bool live) = 0;
        // The bar's items go; the row comes in later.
        virtual void clearToolbarItems() = 0;
        // The found-video row goes into the bar and reloads.
        virtual void showFoundVideoRow() = 0;
        virtual void updateNowPlaying() = 0;
    };

    static constexpr int kPausedState = 4;

    BottomToolbar(Hooks& hooks, tidelink::base::MainQueue& queue);
    ~BottomToolbar();
    BottomToolbar(const BottomToolbar&) = delete;
    BottomToolbar& operator=(const BottomToolbar&) = delete;

    void updateTableViewPrepare();
    void updateTableViewNeu();
    bool refreshing() const { return refreshTimer_ != tidelink::base::MainQueue::kNoTimer; }

private:
    void stopRefresh();
    // A continuation one second later that does nothing once this is gone.
    void later(std::function<void()> job);

    Hooks& hooks_;
    tidelink::base::MainQueue& queue_;
    tidelink::base::MainQueue::TimerId refreshTimer_ = tidelink::base::MainQueue::kNoTimer;
    std::shared_ptr<bool> alive_;
};

} // namespace orbelle::ui
