#pragma once

// What the browser screen does with the TV's media beyond the page: the
// bottom bar's choice of the playback bar below the found-video row,
// the playback bar itself, the commands of the desktop's media controls
// and the now-playing value they read. Owned by the browser controller.
// Main thread only.

#include "app/desktop/NowPlaying.h"
#include "app/desktop/RemoteCommands.h"
#include "ui/cast/BottomToolbar.h"
#include "ui/cast/PlaybackBar.h"

#include <cstdint>
#include <functional>

namespace orbelle::app {
class AppSettings;
class CastSession;
class SilentPlayer;
} // namespace orbelle::app

namespace orbelle::ui {

class MediaControls final : public app::RemoteCommands, private BottomToolbar::Hooks {
public:
    struct Dependencies {
        tidelink::base::MainQueue& mainQueue;
        app::CastSession& session;
        app::AppSettings& settings;
        PlaybackBar::View& barView;
        // The playback bar's items are in the bottom bar (true) or not.
        std::function<void(bool shown)> setBarShown;
        // The found-video row is in the bottom bar (true, and it reloads) or
        // taken out.
        std::function<void(bool shown)> setRowShown;
        // None when the application has no silent player.
        app::SilentPlayer* silentPlayer = nullptr;
        std::function<void()> raise;
        std::function<void()> quit;
        PlaybackBar::Limits barLimits = {};
    };

    explicit MediaControls(Dependencies dependencies);
    ~MediaControls() override;
    MediaControls(const MediaControls&) = delete;
    MediaControls& operator=(const MediaControls&) = delete;

    // Where the now-playing value and completed seeks go (the media
    // controls' service); until set, nowhere.
    void setNowPlayingHandler(std::function<void(const app::NowPlaying&)> handler);
    void setSeekedHandler(std::function<void(double seconds)> handler);

    PlaybackBar& bar() { return bar_; }
    BottomToolbar& toolbar() { return toolbar_; }
    // The choice between bar and row, the commands and now playing.
    void updateTableViewPrepare() { toolbar_.updateTableViewPrepare(); }
    bool commandsRegistered() const { return registered_; }
    // What the desktop's media controls show now.
    app::NowPlaying nowPlaying();

    // RemoteCommands
    bool isMediaLoaded() const override;
    bool isPlayingMedia() const override;
    void play() override { bar_.play(); }
    void pause() override { bar_.pause(); }
    void fastForward() override { bar_.fastForward(); }
    void rewind() override { bar_.rewind(); }
    void seekBy(std::int64_t milliseconds) override { bar_.seekBy(milliseconds); }
    void seekTo(std::int64_t seconds) override { bar_.seekCastMedia(seconds); }
    void raise() override;
    void quit() override;

private:
    // BottomToolbar::Hooks
    int mediaState() const override;
    bool playbarEnabled() const override;
    double streamDuration() const override;
    void registerRemoteCommands() override;
    void unregisterRemoteCommands() override;
    void playSilentPlayer() override;
    void pauseSilentPlayer() override;
    void refreshPlaybackBar() override;
    void showPlaybackBar(bool live) override;
    void clearToolbarItems() override;
    void showFoundVideoRow() override;
    void updateNowPlaying() override;

    Dependencies deps_;
    PlaybackBar bar_;
    BottomToolbar toolbar_;
    bool registered_ = false;
    bool wasLoaded_ = false;
    std::uint64_t castNumber_ = 0;
    std::function<void(const app::NowPlaying&)> onNowPlaying_;
};

} // namespace orbelle::ui
