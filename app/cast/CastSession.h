#pragma once

// The browser screen's cast connection: the found TVs, the selection, the
// connect and disconnect, the pushed status, the splash image, the device
// check and the one hand-over of a media source. It alone changes its
// state; the screens read it and send intentions. Every field lives on the
// main queue; discovery, status and task answers arrive on other threads
// and are posted there whole, in arrival order. What the screen must show
// leaves as CastEvents.

#include "app/cast/CastState.h"
#include "app/cast/HandOver.h"
#include "app/cast/HandoffPlan.h"
#include "app/cast/LocalMediaCastPort.h"
#include "app/cast/LostTvGrace.h"
#include "sdk/cpp/base/MainQueue.h"
#include "sdk/cpp/base/Task.h"
#include "tideplay/client/PlayerDiscoveryListener.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orbelle::app {

class AppSettings;

struct CastEvent {
    enum class Kind {
        // Overlays, with the TV's name.
        Autoconnecting,
        Rejoining,
        Found,
        ConnectionError,
        // Plain messages.
        InitializingError,
        NotOnWifi,
        // Alert 110: the load question of a hand-over.
        LoadQuestion,
        // The hand-over the question on screen asked about went: the
        // question goes with it.
        QuestionWithdrawn,
        // The TV reported an error for the found video's source: cast it
        // again on the next rung, or (none left) the load failure.
        RetryCast,
        LoadFailed,
        // The screen redraws: the cast button and bars, the choice between
        // the found videos and the playback bar, the playback bar's labels.
        ButtonsChanged,
        TableChanged,
        InterfaceReset,
        // The found-video rows redraw (a hand-over began or failed).
        ListReload,
        // A hand-over began with "playbar" on: the playback bar redraws.
        PlaybarRedraw,
        // A connect finished: the TV is connected and its splash settled
        // (shown, or left out for what it plays), so a hand-over can follow.
        Joined,
    };
    Kind kind;
    std::string name;
    // For Found: whether automatic connect was on (the tap's alert).
    bool autoconnect = false;
};

struct CastSessionLimits {
    std::chrono::milliseconds deviceCheckInterval{10000};
    std::chrono::milliseconds splashAfterConnect{1000};
    std::chrono::milliseconds tableAfterConnect{2000};
    std::chrono::milliseconds splashAfterEnd{2000};
    std::chrono::milliseconds resumeAfterReset{1000};
    std::chrono::milliseconds checkResetAfterReturn{5000};
    std::chrono::milliseconds stopToSource{2000};
    std::chrono::milliseconds loadQuestionAfter{6000};
    // A source set on the TV is on its way until the TV settles it (plays,
    // pauses, fails or stops it). A whole bound without a settlement in
    // which this machine's servers sent the TV nothing fails it: as long as
    // a TV tries to start a source before it reports a failure. While it
    // is being sent its source, another bound follows; so does one while
    // the TV says it is still preparing it (a slow site), up to the longer
    // bound, after which it failed and is not cast again.
    std::chrono::milliseconds handOverBound{60000};
    std::chrono::milliseconds tvPreparingBound{300000};
    // Pushed state changes ask the TV for the duration and media
    // information at most once per interval (a TV may push thousands);
    // zero: on every change.
    std::chrono::milliseconds mediaDetailsInterval{1000};
    // A TV whose announcement went while it played may still play: it
    // stays the TV being cast to (served first, what it was handed served)
    // for this long, and again for as long after each sign that it plays
    // (it was sent more of what it was handed, or pushed a status with
    // media loaded), unless it is taken up again, reports that it stopped,
    // a connect to it fails, or the user stops or disconnects it.
    std::chrono::milliseconds lostTvGrace{60000};
};

class CastSession final : public LocalMediaCastPort, private HandOver::Owner {
public:
    using Limits = CastSessionLimits;

    // What the session asks of the rest of the application. Main thread.
    class Environment {
    public:
        // The Wi-Fi address; "0.0.0.0" when not on Wi-Fi.
        virtual std::string wifiAddress() = 0;
        // Both the local web server and the stream proxy run.
        virtual bool serversRunning() = 0;
        virtual void closeSearch() = 0;
        virtual void resumeSearch() = 0;
        // Where the TV fetches the splash image from the web server at this
        // address; empty while it does not serve.
        virtual std::string splashAddress(const std::string& wifiAddress) = 0;
        // Puts the browser on top (the local-media screens ask for it).
        virtual void openBrowser() = 0;
        // The selected TV changed: the addresses it fetches from, none when
        // no TV is selected.
        virtual void castingTo(const std::vector<std::string>& tvAddresses) = 0;
        // What the TV last told of by castingTo was sent so far by this
        // machine's servers (requests answered, bytes); it only grows.
        virtual std::uint64_t sentToTvCastTo() = 0;
        // A file the web server hands out, at this path (as its address
        // names it), is being sent to that TV now, served or no longer.
        virtual bool sendingToTvCastTo(const std::string& servedPath) = 0;
        // The port this run's web server hands files out on; 0 while it
        // does not serve.
        virtual std::uint16_t webServerPort() = 0;

    protected:
        ~Environment() = default;
    };

    struct Splash {
        // The bundled picture and the temporary folder it is copied into.
        std::string source;
        std::string temporaryFolder;
    };

    static constexpr char kSplashTitle[] = "Orbelle";
    static constexpr char kSplashMetadata[] = "{\"title\":\"Orbelle\"}";
    static constexpr char kSplashFile[] = "splash.jpg";

    CastSession(tidelink::base::MainQueue& mainQueue, AppSettings& settings, Environment& environment, Splash splash,
                Limits limits = {});
    ~CastSession() override;
    CastSession(const CastSession&) = delete;
    CastSession& operator=(const CastSession&) = delete;

    // Add it to the player search; it moves every report to the main queue.
    std::shared_ptr<tideplay::PlayerDiscoveryListener> discoveryListener() const { return discovery_; }
    // The status listener of the TV with this identity, one for the life of
    // the process (a player keeps at most one and removes by identity); its
    // pushes reach the session as that TV's.
    static std::shared_ptr<tideplay::MediaPlayerStatusListener> statusListenerFor(const std::string& tv);

    void setEventHandler(std::function<void(const CastEvent&)> handler) { onEvent_ = std::move(handler); }

    // What the session knows; it alone changes it.
    const CastState& state() const { return state_; }

    // Starts the repeating device check.
    void start();

    // Main-thread forms of the listeners' calls (tests and the relays).
    void deviceDiscovered(const std::shared_ptr<tideplay::RemoteMediaPlayer>& player);
    void deviceLost(const std::shared_ptr<tideplay::RemoteMediaPlayer>& player);
    // A push of the TV with this identity: only the selected TV's counts.
    void statusFrom(const std::string& tv, const tideplay::MediaPlayerStatus& status, std::int64_t positionMs);
    // A push of the selected TV.
    void onStatusChange(const tideplay::MediaPlayerStatus& status, std::int64_t positionMs);

    void autoconnect();
    // Selects entry `index` of the device list and connects.
    void selectDevice(std::size_t index);
    // Selects the listed TV with this identity and connects (the picker's
    // answer, whatever discovery did to the list meanwhile); false when it
    // is listed no more: nothing is selected. A TV selected meanwhile stays.
    bool selectListedDevice(const std::string& uniqueIdentifier);
    void connectToDevice();
    // Disconnects the selected TV (the lost one too, while it is taken as
    // playing) and stops it; neither rejoin nor automatic connect takes it
    // up again until the user picks a TV.
    void doDisconnect();
    void deviceDisconnected();
    void checkReset();
    void checkAllDevices();
    void loadSplash(bool force);
    bool rejoinLastPlayer(const std::shared_ptr<tideplay::RemoteMediaPlayer>& player);
    void storeLastPlayer();
    void forgetLastPlayer();
    // The connection-error overlay went away.
    void connectionErrorDismissed() { state_.isShowingConnectionError = false; }

    // Background and return.
    void didEnterBackground();
    void willEnterForeground();

    // Stop, then the new source after the pause on the TV selected by then,
    // then (by the options) the load question. It ends the hand-over before
    // it, wherever that stood, and its hold on picking. False when not
    // connected (nothing was sent; the caller tells the user). `served`
    // replaces the lease of what the TV had. LocalMediaCastPort.
    bool handOver(const std::string& url, const std::string& metadata, HandOverOptions options,
                  ServingLease served = {}) override;

    // The found video picked, as the hand-off and the browser screen move
    // it: `video` is worked out for the TV (its rung stays). Its row is
    // marked, and it replaces the splash and the position, once its
    // hand-over begins.
    void castFoundVideo(const FoundVideo& video);
    // The pick ended (a later cast, Stop, Disconnect): before its hand-over
    // began, the record is again what it was before the pick; before its
    // source was sent, its hand-over is withdrawn.
    void foundVideoPickEnded();
    // Any other change of its record (CastRecord::next); the answer says
    // what the caller does next. A failure, the page left and the
    // application's return also free picking.
    CastRecord::Effect recordEvent(const CastRecord::Event& event);
    // Where its hand-off stands on the retry ladder.
    HandoffRung retryRung() const { return state_.record ? state_.record->rung : HandoffRung{}; }

    // The playback bar's controls.
    // The bar's one-second redraw: a playing video's position runs on,
    // unless the TV pushed one since the last redraw.
    void advancePosition();
    // An absolute seek, in whole seconds: it blocks the controls and
    // picking until seekSettled. `answered` runs on the main queue once the
    // TV answered. False without a selected TV (nothing was sent).
    bool seekTo(std::int64_t seconds, std::function<void()> answered);
    // The seek's answer has settled: the controls and picking are free.
    void seekSettled();
    // A relative seek, in milliseconds; it blocks nothing. False without a
    // selected TV.
    bool seekBy(std::int64_t milliseconds, std::function<void()> answered);

    // Pause (true) or play on the selected TV, while connected.
    void pauseCastMedia(bool pause);

    // A TV lost from the search while it played stays selected and
    // connected while it is taken as playing (Limits::lostTvGrace), so
    // this holds for it too. A TV just connected has none loaded until
    // the splash step judged what it plays.
    bool isMediaLoaded() const;
    // Media is loaded, or a hand-over is in flight and may load some: what
    // the program keeps running in the background for.
    bool mayHaveMediaLoaded() const;
    // From the hand-over until the TV settled what it was given (it plays,
    // pauses or seeks it, or failed or stopped), the source was not sent,
    // the TV refused it, or a whole Limits::handOverBound passed with the
    // TV sent nothing and neither playing nor preparing it (a failure); or
    // while a cast is worked out before its hand-over (handOverUnderWay).
    bool handOverInFlight() const;
    // The selected TV is one lost from the search and taken as playing.
    bool isLostTvTakenAsPlaying() const { return grace_.holds(); }
    bool isPlayingMedia() const;
    // The "title" of the TV's cast metadata, when it has one.
    std::optional<std::string> castTitle() const;

    // LocalMediaCastPort
    HandOverUnderWay handOverUnderWay() override { return HandOverUnderWay(castsUnderWay_); }
    CastTurns::Turn beginCast(CastTurns::Ended ended) override { return turns_.begin(std::move(ended)); }
    bool isConnected() const override { return state_.isConnected; }
    void localMediaChosen(bool picture) override;
    void stopCastMedia() override;
    void openBrowser() override { environment_.openBrowser(); }

private:
    class DiscoveryRelay;
    class StatusRelay;

    using Player = std::shared_ptr<tideplay::RemoteMediaPlayer>;

    static StatusRelay& statusRelay();
    static std::shared_ptr<tideplay::MediaPlayerStatusListener> listenerOf(const Player& player) {
        return statusListenerFor(player->uniqueIdentifier());
    }

    // Runs `then` on the main queue with the completed task, while the
    // session lives.
    template <typename T, typename Then>
    void whenDone(tidelink::base::Task<T> task, Then then);
    template <typename Job>
    void later(std::chrono::milliseconds delay, Job job);

    // The one way the selected TV changes: the environment hears of it
    // (it serves that TV first). A TV other than the lost one gives the
    // lost one up.
    void select(Player player);
    void serveFirst(const std::vector<std::string>& addresses);
    void emit(CastEvent::Kind kind, std::string name = {}, bool autoconnect = false);
    // The video reset: the current video's position, flags and record go.
    void resetVideo();
    void resetDeviceStack();
    void loadSuccess(std::uint64_t handOver);
    // The TV failed the found video's source it was last given (it reported
    // an error or refused it, or the hand-over's bound ran out): the record
    // decides.
    void sourceFailed(CastRecord::Event::Kind failure = CastRecord::Event::Kind::TvError);
    // The picture is in the temporary folder, whole; false (logged) when it
    // could not be put there.
    bool ensureSplashCopied();
    // The splash step ended; the first end after a connect is the join.
    void splashSettled();
    // The splash, after a while, unless something is handed over first.
    void splashLater(std::chrono::milliseconds after);
    // Asks for the duration and media information now, or at the end of
    // the interval when it asked within it.
    void refreshMediaDetails();
    void mediaDetailsIntervalEnded();
    // What the TV was last handed is served no more, and its source is
    // forgotten with it.
    void endServing();
    // The lost TV is taken as stopped (`why` is logged): what it was handed
    // is served no more, it is neither selected nor connected (nor served
    // first), and what it last reported is forgotten; "lastPlayerId"
    // stays, so it is rejoined when it is found again.
    void giveUpLostTv(const char* why);
    // What the TV last reported, and a source still on its way to it, go
    // with its connection.
    void forgetTvState();
    // The TV reported that it no longer has what it was handed (stopped,
    // ended, failed, nothing loaded); while lost, it is given up.
    void tvLeftItem();
    // The source the TV reports was handed out by this run's web server,
    // is served no more and no longer sent to it: the TV plays nothing of
    // ours any longer.
    bool noLongerServed(const std::string& source);
    // The TV reported this state (pushed, or answered when asked): it may
    // settle the hand-over in flight.
    void tvReported(int state);
    // HandOver::Owner: what the hand-over in flight tells.
    std::shared_ptr<tideplay::RemoteMediaPlayer> selectedTv() override;
    std::uint64_t sentToTv() override;
    void sourceGoes(HandOver& handOver) override;
    void sourceTaken(HandOver& handOver) override;
    void withdrawn(HandOver& handOver, bool unwanted) override;
    void settled(HandOver& handOver, int tvState) override;
    void failed(HandOver& handOver, HandOver::Failure failure) override;
    // It ends before the TV settled it (a later hand-over, Stop,
    // Disconnect, its pick ended): whatever it set goes with it.
    void dropHandOver();
    void goOnWhereItWas(const HandOver::Resume& resume);
    // Picking is free again, when this hand-over held it.
    void releasePicking(std::uint64_t asked);
    // Automatic connect may take this TV: none is selected or taken as
    // playing, and the user did not disconnect from it.
    bool mayAutoconnect(const Player& player) const;

    tidelink::base::MainQueue& mainQueue_;
    AppSettings& settings_;
    Environment& environment_;
    Splash splash_;
    Limits limits_;
    CastState state_;
    std::function<void(const CastEvent&)> onEvent_;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<tideplay::PlayerDiscoveryListener> discovery_;
    tidelink::base::MainQueue::TimerId deviceCheck_ = tidelink::base::MainQueue::kNoTimer;
    // Counts the hand-overs of found videos.
    std::uint64_t handOvers_ = 0;
    // Counts handOver calls: a splash decided before one is not sent.
    std::uint64_t handOversAsked_ = 0;
    // Keeps what the TV was last handed served from this machine, and
    // nothing longer than the TV has it.
    ServingLease onTv_;
    // The address the lease serves, once the TV took it: a TV that then
    // reports another source has it no more. Empty before.
    std::string onTvSource_;
    // What the environment was last told to serve first.
    std::vector<std::string> servedFirst_;
    // The TV the user disconnected from: automatic connect leaves it alone
    // until the user picks a TV.
    std::string leftByUser_;
    // Connected, Joined not yet sent.
    bool joining_ = false;
    // Connected to a TV whose media is not yet judged (ours and still
    // served, or not) by the splash step: none is shown as loaded until it
    // settles. A TV taken up again while it was taken as playing is not.
    bool judging_ = false;
    // The duration and media information were asked for within the
    // interval; a state change came since.
    bool detailsAsked_ = false;
    bool detailsStale_ = false;
    // While it holds, the selected TV was lost from the search as it played
    // and is taken as playing.
    LostTvGrace grace_;
    // The hand-over on its way to the TV, until the TV settles it; none.
    std::unique_ptr<HandOver> handOver_;
    // The hand-over (handOversAsked_ number) that holds picking until its
    // load question comes; 0: none.
    std::uint64_t holding_ = 0;
    // The record a found video's pick replaced, until its hand-over began.
    std::optional<CastRecord> beforePick_;
    // Casts worked out before their hand-over (HandOverUnderWay).
    std::shared_ptr<int> castsUnderWay_ = std::make_shared<int>(0);
    // Which cast the user asked for last.
    CastTurns turns_;
};

} // namespace orbelle::app
