#include "app/cast/CastSession.h"

#include "app/network/LanAddress.h"
#include "app/base/AppLog.h"
#include "app/base/AppSettings.h"
#include "app/cast/CastMetadata.h"
#include "app/cast/UrlParts.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

namespace orbelle::app {

using tideplay::MediaPlayerStatus;
using tideplay::RemoteMediaPlayer;
using tidelink::base::Task;

namespace {

constexpr char kLogTag[] = "CastSession";

// The modes of seekToPosition.
constexpr std::uint32_t kAbsoluteSeek = 0;
constexpr std::uint32_t kRelativeSeek = 1;

// Titles this application sends with its own media.
bool isOwnTitle(const std::string& title) {
    return title.empty() || title == CastSession::kSplashTitle || title.starts_with("http") ||
           title.starts_with("Video") || title.starts_with("Music") || title.starts_with("Files");
}

// A file of the user's goes to the TV under its own title (a song's tag
// title, "Photos"), served by this machine's web server under
// "/handed/<token>/<name>". The port and the token are new with each run;
// this machine's address and that form are not.
bool isHandedFromHere(const std::string& source, const std::string& hereAddress) {
    const auto parts = UrlParts::parse(source);
    return parts && parts->scheme == "http" && !hereAddress.empty() && parts->host == hereAddress &&
           parts->path.starts_with("/handed/");
}

// The TV has nothing loaded: none, an ended or stopped one, a failed one.
bool isIdle(int state) { return state == tideplay::NO_MEDIA || state == tideplay::DONE || state == tideplay::ERROR; }

bool hasMedia(int state) {
    return state == tideplay::PLAYING || state == tideplay::PAUSED || state == tideplay::SEEKING;
}

} // namespace

// Discovery reports come on the stack's threads; each moves whole to the
// main queue in the order it came.
class CastSession::DiscoveryRelay final : public tideplay::PlayerDiscoveryListener {
public:
    DiscoveryRelay(tidelink::base::MainQueue& queue, CastSession& session, std::weak_ptr<bool> alive)
        : queue_(queue), session_(session), alive_(std::move(alive)) {}

    void deviceDiscovered(std::shared_ptr<RemoteMediaPlayer> player) override {
        queue_.post([this, alive = alive_, player] {
            if (alive.lock())
                session_.deviceDiscovered(player);
        });
    }
    void deviceLost(std::shared_ptr<RemoteMediaPlayer> player) override {
        queue_.post([this, alive = alive_, player] {
            if (alive.lock())
                session_.deviceLost(player);
        });
    }

private:
    tidelink::base::MainQueue& queue_;
    CastSession& session_;
    std::weak_ptr<bool> alive_;
};

// Hands each TV's pushes to whichever session is current. One for the life
// of the process.
class CastSession::StatusRelay final {
public:
    void attach(tidelink::base::MainQueue* queue, CastSession* session, std::weak_ptr<bool> alive) {
        std::lock_guard lock(mutex_);
        queue_ = queue;
        session_ = session;
        alive_ = std::move(alive);
    }

    void statusFrom(const std::string& tv, const MediaPlayerStatus& status, int64_t positionMs) {
        std::lock_guard lock(mutex_);
        if (!queue_ || alive_.expired())
            return;
        queue_->post([session = session_, alive = alive_, tv, status, positionMs] {
            if (alive.lock())
                session->statusFrom(tv, status, positionMs);
        });
    }

    // One listener per TV for the life of the process: a player holds one
    // listener and removes it by identity, so a second object would never
    // be added; and each names the TV its pushes come from.
    std::shared_ptr<tideplay::MediaPlayerStatusListener> listenerFor(const std::string& tv);

private:
    class TvListener;

    std::mutex mutex_;
    tidelink::base::MainQueue* queue_ = nullptr;
    CastSession* session_ = nullptr;
    std::weak_ptr<bool> alive_;
    std::map<std::string, std::shared_ptr<tideplay::MediaPlayerStatusListener>> listeners_;
};

class CastSession::StatusRelay::TvListener final : public tideplay::MediaPlayerStatusListener {
public:
    TvListener(StatusRelay& relay, std::string tv) : relay_(relay), tv_(std::move(tv)) {}
    void onStatusChange(const MediaPlayerStatus& status, int64_t positionMs) override {
        relay_.statusFrom(tv_, status, positionMs);
    }

private:
    StatusRelay& relay_;
    const std::string tv_;
};

std::shared_ptr<tideplay::MediaPlayerStatusListener> CastSession::StatusRelay::listenerFor(const std::string& tv) {
    std::lock_guard lock(mutex_);
    auto& listener = listeners_[tv];
    if (!listener)
        listener = std::make_shared<TvListener>(*this, tv);
    return listener;
}

CastSession::StatusRelay& CastSession::statusRelay() {
    // Never destroyed: players on stack threads may push until the end.
    static auto* const relay = new StatusRelay();
    return *relay;
}

std::shared_ptr<tideplay::MediaPlayerStatusListener> CastSession::statusListenerFor(const std::string& tv) {
    return statusRelay().listenerFor(tv);
}

CastSession::CastSession(tidelink::base::MainQueue& mainQueue, AppSettings& settings, Environment& environment,
                         Splash splash, Limits limits)
    : mainQueue_(mainQueue), settings_(settings), environment_(environment), splash_(std::move(splash)),
      limits_(limits), alive_(std::make_shared<bool>(true)),
      grace_(mainQueue, limits.lostTvGrace,
             {[this] { return environment_.sentToTvCastTo(); },
              [this] { giveUpLostTv("lost TV not found again: taken as stopped"); }}) {
    discovery_ = std::make_shared<DiscoveryRelay>(mainQueue_, *this, alive_);
    statusRelay().attach(&mainQueue_, this, alive_);
}

CastSession::~CastSession() {
    mainQueue_.cancel(deviceCheck_);
    alive_.reset();
}

template <typename T, typename Then>
void CastSession::whenDone(Task<T> task, Then then) {
    // The answer may come after the session went: only the queue (which
    // outlives it) is touched before the liveness check.
    task.continueWith([queue = &mainQueue_, alive = std::weak_ptr<bool>(alive_), then](const Task<T>& done) {
        queue->post([alive, then, done] {
            if (alive.lock())
                then(done);
        });
    });
}

template <typename Job>
void CastSession::later(std::chrono::milliseconds delay, Job job) {
    mainQueue_.postAfter(delay, [alive = std::weak_ptr<bool>(alive_), job] {
        if (alive.lock())
            job();
    });
}

void CastSession::emit(CastEvent::Kind kind, std::string name, bool autoconnect) {
    if (onEvent_)
        onEvent_(CastEvent{kind, std::move(name), autoconnect});
}

void CastSession::resetVideo() {
    state_.streamPosition = -1;
    state_.streamDuration = -1;
    state_.pendingUpdate = false;
    state_.record.reset();
}

void CastSession::start() {
    if (deviceCheck_ != tidelink::base::MainQueue::kNoTimer)
        return;
    deviceCheck_ = mainQueue_.postEvery(limits_.deviceCheckInterval, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock())
            checkAllDevices();
    });
}

void CastSession::select(Player player) {
    if (player && grace_.holds() && state_.selectedPlayer &&
        player->uniqueIdentifier() != state_.selectedPlayer->uniqueIdentifier()) {
        // The new TV is served first from here on.
        grace_.end();
        endServing();
        forgetTvState();
        state_.isConnected = false;
    }
    state_.selectedPlayer = std::move(player);
    serveFirst(state_.selectedPlayer ? state_.selectedPlayer->addresses() : std::vector<std::string>{});
}

void CastSession::serveFirst(const std::vector<std::string>& addresses) {
    if (addresses == servedFirst_)
        return;
    servedFirst_ = addresses;
    environment_.castingTo(addresses);
}

bool CastSession::mayAutoconnect(const Player& player) const {
    return !state_.selectedPlayer && player->uniqueIdentifier() != leftByUser_;
}

void CastSession::deviceDiscovered(const Player& player) {
    auto& devices = state_.devices;
    const std::string id = player->uniqueIdentifier();
    // Its routes may have changed.
    if (state_.selectedPlayer && state_.selectedPlayer->uniqueIdentifier() == id)
        serveFirst(player->addresses());
    // A rediscovered selected player stays listed beside its new report.
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        if ((*it)->uniqueIdentifier() == id && *it != state_.selectedPlayer) {
            devices.erase(it);
            break;
        }
    }
    devices.push_back(player);
    if (rejoinLastPlayer(player))
        return;
    emit(CastEvent::Kind::ButtonsChanged);
    const bool autoconnectOn = settings_.boolValue(setting::kAutoconnect);
    if (autoconnectOn && mayAutoconnect(player)) {
        select(player);
        emit(CastEvent::Kind::Autoconnecting, player->name());
        connectToDevice();
        return;
    }
    emit(CastEvent::Kind::Found, player->name(), autoconnectOn);
}

void CastSession::deviceLost(const Player& player) {
    auto& devices = state_.devices;
    devices.erase(std::remove(devices.begin(), devices.end(), player), devices.end());
    const Player selected = state_.selectedPlayer;
    if (!state_.isConnected || !selected || selected->uniqueIdentifier() != player->uniqueIdentifier())
        return;
    // Already lost, and taken as playing: its grace goes on.
    if (grace_.holds())
        return;
    if (selected == player) {
        // Still remembered: rediscovery rejoins it. A lost announcement is
        // no stop: what the TV plays may play on meanwhile. It stays the TV
        // being cast to, served first, with its file, controls and Stop.
        if (isMediaLoaded()) {
            const auto grace = std::chrono::duration_cast<std::chrono::seconds>(limits_.lostTvGrace);
            APPLOGI("selected TV lost while it played: taken as playing for %lld s unless found again",
                    static_cast<long long>(grace.count()));
            grace_.begin();
            return;
        }
        select(nullptr);
        state_.isConnected = false;
    } else {
        state_.isConnected = false;
        resetVideo();
        whenDone(selected->removeStatusListener(listenerOf(selected)),
                 [this](const Task<void>&) { deviceDisconnected(); });
    }
    emit(CastEvent::Kind::ButtonsChanged);
    emit(CastEvent::Kind::TableChanged);
}

bool CastSession::rejoinLastPlayer(const Player& player) {
    const std::string last = settings_.text(setting::kLastPlayerId);
    if (last.empty() || last != player->uniqueIdentifier())
        return false;
    select(player);
    emit(CastEvent::Kind::Rejoining, player->name());
    connectToDevice();
    return true;
}

void CastSession::storeLastPlayer() {
    if (state_.selectedPlayer)
        settings_.setText(setting::kLastPlayerId, state_.selectedPlayer->uniqueIdentifier());
}

void CastSession::forgetLastPlayer() { settings_.remove(setting::kLastPlayerId); }

void CastSession::autoconnect() {
    const std::string address = environment_.wifiAddress();
    if (!environment_.serversRunning()) {
        emit(CastEvent::Kind::InitializingError);
        return;
    }
    if (address == LanAddress::kNone) {
        emit(CastEvent::Kind::NotOnWifi);
        return;
    }
    if (!settings_.boolValue(setting::kAutoconnect) || state_.isConnected)
        return;
    const auto& devices = state_.devices;
    const auto first = std::find_if(devices.begin(), devices.end(), [this](const Player& player) {
        return player->uniqueIdentifier() != leftByUser_;
    });
    if (first != devices.end()) {
        select(*first);
        emit(CastEvent::Kind::Autoconnecting, state_.selectedPlayer->name());
        connectToDevice();
    }
}

void CastSession::selectDevice(std::size_t index) {
    // The picker's answer came after another selection: it is stale.
    if (state_.selectedPlayer || index >= state_.devices.size())
        return;
    leftByUser_.clear();
    select(state_.devices[index]);
    connectToDevice();
}

bool CastSession::selectListedDevice(const std::string& uniqueIdentifier) {
    const auto& devices = state_.devices;
    const auto listed = std::find_if(devices.begin(), devices.end(), [&](const Player& player) {
        return player->uniqueIdentifier() == uniqueIdentifier;
    });
    if (listed == devices.end())
        return false;
    if (!state_.selectedPlayer) {
        leftByUser_.clear();
        select(*listed);
        connectToDevice();
    }
    return true;
}

void CastSession::connectToDevice() {
    const Player player = state_.selectedPlayer;
    if (!player)
        return;
    const std::string name = player->name();
    whenDone(player->removeStatusListener(listenerOf(player)), [this, player, name](const Task<void>&) {
        whenDone(player->addStatusListener(listenerOf(player)), [this, player, name](const Task<void>& added) {
            // Given up (or another TV chosen) while the connect was under
            // way: it ends as not connected, and the TV pushes nothing more.
            if (!state_.selectedPlayer || state_.selectedPlayer->uniqueIdentifier() != player->uniqueIdentifier()) {
                APPLOGI("connect to a TV no longer chosen ended: not connected");
                if (!added.hasError())
                    player->removeStatusListener(listenerOf(player));
                return;
            }
            // Taken up (its status tells from now) or not reached. Taken as
            // playing till now, what it plays is ours and still served.
            const bool tookItAsPlaying = grace_.holds();
            grace_.end();
            if (added.hasError()) {
                if (!state_.isShowingConnectionError) {
                    state_.isShowingConnectionError = true;
                    emit(CastEvent::Kind::ConnectionError, name);
                }
                deviceDisconnected();
                emit(CastEvent::Kind::ButtonsChanged);
                checkReset();
                return;
            }
            storeLastPlayer();
            state_.isConnected = true;
            joining_ = true;
            judging_ = !tookItAsPlaying;
            emit(CastEvent::Kind::ButtonsChanged);
            emit(CastEvent::Kind::TableChanged);
            const Player selected = state_.selectedPlayer;
            if (!selected)
                return;
            whenDone(selected->getDuration(), [this](const Task<int64_t>& duration) {
                if (!duration.hasError())
                    state_.streamDuration = static_cast<double>(duration.result()) / 1000;
            });
            whenDone(selected->getPosition(), [this](const Task<int64_t>& position) {
                if (!position.hasError())
                    state_.streamPosition = static_cast<double>(position.result()) / 1000;
            });
            whenDone(selected->getStatus(), [this](const Task<MediaPlayerStatus>& status) {
                if (status.hasError()) {
                    splashSettled();
                    return;
                }
                state_.mediaPlayerStatus = status.result();
                state_.mediaState = state_.mediaPlayerStatus->state();
                tvReported(state_.mediaState);
                if (isIdle(state_.mediaState))
                    tvLeftItem();
                splashLater(limits_.splashAfterConnect);
                later(limits_.tableAfterConnect, [this] { emit(CastEvent::Kind::TableChanged); });
            });
        });
    });
}

void CastSession::doDisconnect() {
    const Player player = state_.selectedPlayer;
    if (!player)
        return;
    if (grace_.holds())
        APPLOGI("disconnected from the lost TV: taken as stopped");
    leftByUser_ = player->uniqueIdentifier();
    // The cast under way ends with the connection it was for.
    turns_.endLatest();
    resetVideo();
    deviceDisconnected();
    emit(CastEvent::Kind::ButtonsChanged);
    emit(CastEvent::Kind::TableChanged);
    whenDone(player->removeStatusListener(listenerOf(player)), [player](const Task<void>& removed) {
        if (!removed.hasError())
            player->stop();
    });
}

void CastSession::deviceDisconnected() {
    grace_.end();
    endServing();
    select(nullptr);
    state_.isConnected = false;
    joining_ = false;
    forgetTvState();
    forgetLastPlayer();
}

void CastSession::statusFrom(const std::string& tv, const MediaPlayerStatus& status, std::int64_t positionMs) {
    const Player selected = state_.selectedPlayer;
    if (selected && selected->uniqueIdentifier() == tv) {
        onStatusChange(status, positionMs);
        return;
    }
    // A TV no longer cast to that still pushes: what it says is not the
    // selected TV's, and it is told to stop pushing where it is listed.
    APPLOGI("status of a TV not cast to dropped");
    const auto& devices = state_.devices;
    const auto listed = std::find_if(devices.begin(), devices.end(),
                                     [&](const Player& player) { return player->uniqueIdentifier() == tv; });
    if (listed != devices.end())
        (*listed)->removeStatusListener(listenerOf(*listed));
}

void CastSession::onStatusChange(const MediaPlayerStatus& status, std::int64_t positionMs) {
    state_.isStreamPositionUpdated = true;
    state_.streamPosition = static_cast<double>(positionMs) / 1000;
    state_.mediaPlayerStatus = status;
    tvReported(status.state());
    if (grace_.holds() && hasMedia(status.state()))
        grace_.signOfLife();
    if (status.state() != state_.mediaState) {
        state_.mediaState = status.state();
        refreshMediaDetails();
        const int state = state_.mediaState;
        // An error is shown in place of what was cast, also once the
        // question about it is up.
        if (state == tideplay::ERROR && state_.record && state_.record->awaitsAnswer())
            sourceFailed();
        else if (!state_.isSplashLoaded && (state == tideplay::PLAYING || state == tideplay::PAUSED ||
                                            state == tideplay::DONE || state == tideplay::ERROR))
            emit(CastEvent::Kind::TableChanged);
    }
    if (state_.mediaState != tideplay::DONE) {
        if (isIdle(state_.mediaState))
            tvLeftItem();
        recordEvent({CastRecord::Event::Kind::Reported});
        return;
    }
    if (state_.stopWorkaround) {
        // The DONE that our own stop caused before a new source.
        state_.stopWorkaround = false;
        emit(CastEvent::Kind::TableChanged);
        return;
    }
    tvLeftItem();
    const bool playedToEnd = state_.streamDuration > 0 && state_.streamPosition > 0;
    state_.streamDuration = -1;
    state_.streamPosition = -1;
    state_.pendingUpdate = false;
    recordEvent({CastRecord::Event::Kind::Ended});
    emit(CastEvent::Kind::InterfaceReset);
    emit(CastEvent::Kind::TableChanged);
    if (playedToEnd) {
        splashLater(limits_.splashAfterEnd);
    }
}

void CastSession::refreshMediaDetails() {
    if (detailsAsked_) {
        detailsStale_ = true;
        return;
    }
    const Player selected = state_.selectedPlayer;
    if (!selected)
        return;
    if (limits_.mediaDetailsInterval.count() > 0) {
        detailsAsked_ = true;
        later(limits_.mediaDetailsInterval, [this] { mediaDetailsIntervalEnded(); });
    }
    whenDone(selected->getDuration(), [this](const Task<int64_t>& duration) {
        if (!duration.hasError())
            state_.streamDuration = static_cast<double>(duration.result()) / 1000;
    });
    whenDone(selected->getMediaInfo(), [this, handed = onTvSource_](const Task<tideplay::MediaPlayerInfo>& info) {
        if (info.hasError())
            return;
        state_.mediaPlayerInfo = info.result();
        // Asked once the TV had taken what it was handed, it names another
        // source: another controller gave it something else.
        const std::string& source = state_.mediaPlayerInfo->source();
        if (!handed.empty() && handed == onTvSource_ && !source.empty() && source != handed)
            tvLeftItem();
    });
}

void CastSession::mediaDetailsIntervalEnded() {
    detailsAsked_ = false;
    if (std::exchange(detailsStale_, false))
        refreshMediaDetails();
}

bool CastSession::ensureSplashCopied() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target = fs::path(splash_.temporaryFolder) / kSplashFile;
    if (fs::is_regular_file(target, error))
        return true;
    // The web server serves whatever is there: the copy gets its final name
    // only once it is whole.
    fs::path partial = target;
    partial += ".part";
    fs::create_directories(splash_.temporaryFolder, error);
    if (!error)
        fs::copy_file(splash_.source, partial, fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::rename(partial, target, error);
    if (!error)
        return true;
    APPLOGE("splash not copied to %s: %s", target.c_str(), error.message().c_str());
    std::error_code ignored;
    fs::remove(partial, ignored);
    return false;
}

void CastSession::splashLater(std::chrono::milliseconds after) {
    state_.isSplashLoading = true;
    later(after, [this, asked = handOversAsked_] {
        // Handed something before it was due: the TV is to have that.
        if (handOversAsked_ != asked) {
            splashSettled();
            return;
        }
        loadSplash(false);
    });
}

void CastSession::loadSplash(bool force) {
    const Player selected = state_.selectedPlayer;
    if (!selected) {
        splashSettled();
        return;
    }
    whenDone(selected->getMediaInfo(), [this, force, asked = handOversAsked_](
                                           const Task<tideplay::MediaPlayerInfo>& info) {
        // Handed something meanwhile, the TV is to have that, and it is
        // served while it has it: no splash after it.
        if (handOversAsked_ != asked) {
            splashSettled();
            return;
        }
        if (info.hasError()) {
            // A lost answer must not block every pick until the next connect.
            splashSettled();
            return;
        }
        const auto title = CastMetadata::titleOf(info.result().metadata());
        const int state = state_.mediaState;
        const bool idle = isIdle(state);
        const std::string source = info.result().source();
        const bool ours = ((title && isOwnTitle(*title)) || isHandedFromHere(source, environment_.wifiAddress())) &&
                          !noLongerServed(source);
        if (ours && !idle && !force) {
            if (title != kSplashTitle)
                APPLOGI("splash left out: the TV plays media of ours");
            state_.isSplashLoaded = title == kSplashTitle;
            splashSettled();
            return;
        }
        state_.isSplashLoaded = true;
        recordEvent({CastRecord::Event::Kind::Released});
        emit(CastEvent::Kind::InterfaceReset);
        const Player player = state_.selectedPlayer;
        const std::string address = environment_.splashAddress(environment_.wifiAddress());
        if (!player || address.empty()) {
            splashSettled();
            return;
        }
        if (!ensureSplashCopied()) {
            // An address the web server cannot serve whole is no splash.
            splashSettled();
            return;
        }
        endServing();
        whenDone(player->setMediaSource(address, kSplashMetadata, true, false),
                 [this](const Task<void>&) { splashSettled(); });
    });
}

void CastSession::splashSettled() {
    state_.isSplashLoading = false;
    // The redraw after a connect follows (tableAfterConnect).
    judging_ = false;
    if (!joining_ || !state_.isConnected)
        return;
    joining_ = false;
    emit(CastEvent::Kind::Joined);
}

void CastSession::checkReset() {
    const Player selected = state_.selectedPlayer;
    if (selected && state_.isConnected) {
        whenDone(selected->getStatus(), [this](const Task<MediaPlayerStatus>& status) {
            if (status.hasError())
                return;
            state_.mediaPlayerStatus = status.result();
            state_.mediaState = state_.mediaPlayerStatus->state();
            tvReported(state_.mediaState);
            if (isMediaLoaded()) {
                if (grace_.holds())
                    grace_.signOfLife();
                return;
            }
            // The lost TV answered that it stopped.
            if (isIdle(state_.mediaState))
                tvLeftItem();
            recordEvent({CastRecord::Event::Kind::Released});
            emit(CastEvent::Kind::InterfaceReset);
            emit(CastEvent::Kind::ButtonsChanged);
            emit(CastEvent::Kind::TableChanged);
        });
        return;
    }
    recordEvent({CastRecord::Event::Kind::Released});
    emit(CastEvent::Kind::InterfaceReset);
    deviceDisconnected();
    emit(CastEvent::Kind::ButtonsChanged);
    emit(CastEvent::Kind::TableChanged);
}

void CastSession::checkAllDevices() {
    if (state_.checkCount != 0)
        return;
    const auto devices = state_.devices;
    state_.checkCount = devices.size();
    for (const Player& player : devices) {
        whenDone(player->getStatus(), [this, player](const Task<MediaPlayerStatus>& status) {
            if (state_.checkCount > 0)
                --state_.checkCount;
            if (!status.hasError())
                return;
            const auto& listed = state_.devices;
            if (std::find(listed.begin(), listed.end(), player) == listed.end())
                return;
            const Player selected = state_.selectedPlayer;
            const bool connectedToIt =
                state_.isConnected && selected && selected->uniqueIdentifier() == player->uniqueIdentifier();
            const bool idle = !state_.isConnected && !selected;
            if (connectedToIt || idle)
                resetDeviceStack();
        });
    }
}

void CastSession::resetDeviceStack() {
    // Selection, connection flag and "lastPlayerId" stay: rediscovery rejoins.
    if (state_.selectedPlayer)
        state_.selectedPlayer->removeStatusListener(listenerOf(state_.selectedPlayer));
    state_.devices.clear();
    environment_.closeSearch();
    later(limits_.resumeAfterReset, [this] { environment_.resumeSearch(); });
    emit(CastEvent::Kind::ButtonsChanged);
}

void CastSession::didEnterBackground() {
    if (state_.selectedPlayer)
        state_.selectedPlayer->removeStatusListener(listenerOf(state_.selectedPlayer));
    state_.devices.clear();
    environment_.closeSearch();
}

void CastSession::willEnterForeground() {
    environment_.resumeSearch();
    autoconnect();
    emit(CastEvent::Kind::TableChanged);
    later(limits_.checkResetAfterReturn, [this] { checkReset(); });
}

bool CastSession::handOver(const std::string& url, const std::string& metadata, HandOverOptions options,
                           ServingLease served) {
    if (!state_.isConnected || !state_.selectedPlayer) {
        if (options.holdsPicking) {
            state_.pendingUpdate = false;
            emit(CastEvent::Kind::ListReload);
        }
        return false;
    }
    // The hand-over before it ends here, wherever it stood, and so does the
    // hold on picking of one whose question has not come yet.
    dropHandOver();
    releasePicking(holding_);
    const std::uint64_t asked = ++handOversAsked_;
    // Where the TV was in what it took last, before the stop moves it.
    std::optional<HandOver::Resume> resume;
    if (options.keepsPosition && !onTvSource_.empty() && state_.streamPosition > 0)
        resume = HandOver::Resume{static_cast<std::int64_t>(state_.streamPosition * 1000),
                                  state_.mediaState == tideplay::PAUSED};
    const bool foundVideo = options.asksIfLoaded;
    const bool holdsPicking = options.holdsPicking;
    handOver_ = std::make_unique<HandOver>(
        mainQueue_, static_cast<HandOver::Owner&>(*this), HandOver::Timing{limits_.stopToSource, limits_.handOverBound, limits_.tvPreparingBound},
        asked, url, metadata, std::move(options), resume);
    if (foundVideo) {
        // From its hand-over on the found video is what the TV is to show:
        // no splash, no position yet, its row marked.
        state_.streamPosition = -1;
        state_.streamDuration = -1;
        state_.isSplashLoaded = false;
        beforePick_.reset();
        recordEvent({CastRecord::Event::Kind::HandedOver});
    }
    if (holdsPicking) {
        holding_ = asked;
        state_.pendingUpdate = true;
        emit(CastEvent::Kind::ListReload);
        if (settings_.boolValue(setting::kPlaybar))
            emit(CastEvent::Kind::PlaybarRedraw);
    }
    // The TV is told to stop: what it had is served no more.
    onTv_ = std::move(served);
    onTvSource_.clear();
    state_.stopWorkaround = true;
    handOver_->start(state_.selectedPlayer);
    return true;
}

std::shared_ptr<RemoteMediaPlayer> CastSession::selectedTv() { return state_.selectedPlayer; }

std::uint64_t CastSession::sentToTv() { return environment_.sentToTvCastTo(); }

void CastSession::sourceGoes(HandOver& handOver) {
    state_.stopWorkaround = false;
    // From here an error the TV reports is this source's.
    handOver.sourceNumber = ++handOvers_;
    if (handOver.options().asksIfLoaded)
        recordEvent({CastRecord::Event::Kind::SourceSent, {}, false, handOver.sourceNumber});
}

void CastSession::sourceTaken(HandOver& handOver) {
    onTvSource_ = handOver.url();
    // Whatever the TV made of it by then is what the question asks about.
    if (handOver.options().asksIfLoaded)
        later(limits_.loadQuestionAfter, [this, number = handOver.sourceNumber] { loadSuccess(number); });
}

void CastSession::withdrawn(HandOver&, bool unwanted) {
    state_.stopWorkaround = false;
    if (unwanted) {
        // No longer wanted by whoever handed it over (a later cast was
        // asked for, or what it names changed): the TV never gets it, and
        // nothing of it is served.
        APPLOGI("hand-over withdrawn before its source was sent");
        onTv_.end();
    }
    dropHandOver();
}

void CastSession::settled(HandOver& handOver, int tvState) {
    // The same item anew goes on as the TV had it.
    const auto resume = handOver.resume();
    handOver_.reset();
    if (resume && !isIdle(tvState))
        goOnWhereItWas(*resume);
}

void CastSession::failed(HandOver& handOver, HandOver::Failure failure) {
    const bool foundVideo = handOver.options().asksIfLoaded;
    // Ended first: whatever the caller does next is not this hand-over.
    const auto ended = std::move(handOver_);
    releasePicking(ended->number());
    if (!foundVideo) {
        if (ended->options().failed)
            ended->options().failed();
        return;
    }
    // A found video's failure goes through its record; the TV's own error
    // report reaches it as a status change.
    if (failure == HandOver::Failure::Reported || !state_.record || !state_.record->awaitsAnswer())
        return;
    sourceFailed(failure == HandOver::Failure::StillPreparing ? CastRecord::Event::Kind::TimedOut
                                                              : CastRecord::Event::Kind::TvError);
}

void CastSession::tvReported(int state) {
    if (handOver_)
        handOver_->tvReported(state);
}

void CastSession::goOnWhereItWas(const HandOver::Resume& resume) {
    const Player player = state_.selectedPlayer;
    if (!player)
        return;
    APPLOGI("going on at %lld ms%s", static_cast<long long>(resume.positionMs), resume.paused ? ", paused" : "");
    // Placed first, then played: the TV never shows the start.
    whenDone(player->seekToPosition(resume.positionMs, kAbsoluteSeek), [this, player, resume](const Task<void>&) {
        if (!resume.paused && state_.selectedPlayer == player)
            player->play();
    });
}

void CastSession::dropHandOver() {
    const auto dropped = std::move(handOver_);
    if (!dropped)
        return;
    // Its stop's end is no longer followed by a source of its own.
    if (!dropped->sourceSent())
        state_.stopWorkaround = false;
    releasePicking(dropped->number());
}

void CastSession::releasePicking(std::uint64_t asked) {
    if (asked == 0 || holding_ != asked)
        return;
    holding_ = 0;
    if (!state_.pendingUpdate)
        return;
    state_.pendingUpdate = false;
    emit(CastEvent::Kind::ListReload);
}

bool CastSession::handOverInFlight() const { return handOver_ || *castsUnderWay_ > 0; }

void CastSession::castFoundVideo(const FoundVideo& video) {
    // A retry of a pick not yet handed over keeps what the first replaced.
    if (!state_.record || state_.record->handedOver)
        beforePick_ = state_.record;
    recordEvent({CastRecord::Event::Kind::Cast, video});
}

void CastSession::foundVideoPickEnded() {
    if (state_.record && !state_.record->handedOver) {
        // Nothing of it was cast: the row shows what it showed before.
        auto before = std::exchange(beforePick_, std::nullopt);
        if (before)
            before->asked = false;
        state_.record = std::move(before);
        emit(CastEvent::Kind::TableChanged);
        emit(CastEvent::Kind::ListReload);
        return;
    }
    // Handed over, its source not sent yet: the TV gets none of it.
    if (handOver_ && handOver_->options().asksIfLoaded && !handOver_->sourceSent()) {
        APPLOGI("hand-over withdrawn before its source was sent");
        onTv_.end();
        dropHandOver();
        recordEvent({CastRecord::Event::Kind::Forgotten});
        emit(CastEvent::Kind::TableChanged);
        emit(CastEvent::Kind::ListReload);
    }
}

CastRecord::Effect CastSession::recordEvent(const CastRecord::Event& event) {
    using Kind = CastRecord::Event::Kind;
    const auto transition = CastRecord::next(state_.record, event);
    state_.record = transition.record;
    if (event.kind == Kind::Failed || event.kind == Kind::PageLeft || event.kind == Kind::BecameActive)
        state_.pendingUpdate = false;
    if (transition.withdrawsQuestion)
        emit(CastEvent::Kind::QuestionWithdrawn);
    return transition.effect;
}

void CastSession::sourceFailed(CastRecord::Event::Kind failure) {
    // The answer is known: no question (none left up), the row shows the
    // error at once.
    const auto effect = recordEvent({failure});
    state_.pendingUpdate = false;
    emit(CastEvent::Kind::TableChanged);
    emit(CastEvent::Kind::ListReload);
    if (effect == CastRecord::Effect::Retry)
        emit(CastEvent::Kind::RetryCast);
    else if (effect == CastRecord::Effect::GiveUp)
        emit(CastEvent::Kind::LoadFailed);
}

void CastSession::advancePosition() {
    if (state_.isStreamPositionUpdated)
        state_.isStreamPositionUpdated = false;
    else if (state_.mediaState == tideplay::PLAYING)
        state_.streamPosition += 1;
}

bool CastSession::seekTo(std::int64_t seconds, std::function<void()> answered) {
    const Player player = state_.selectedPlayer;
    if (!player)
        return false;
    state_.pendingUpdate = true;
    whenDone(player->seekToPosition(seconds * 1000, kAbsoluteSeek), [answered](const Task<void>&) {
        if (answered)
            answered();
    });
    return true;
}

void CastSession::seekSettled() { state_.pendingUpdate = false; }

bool CastSession::seekBy(std::int64_t milliseconds, std::function<void()> answered) {
    const Player player = state_.selectedPlayer;
    if (!player)
        return false;
    whenDone(player->seekToPosition(milliseconds, kRelativeSeek), [answered](const Task<void>&) {
        if (answered)
            answered();
    });
    return true;
}

void CastSession::loadSuccess(std::uint64_t handOver) {
    // A later hand-over holds picking and asks its own question.
    if (state_.record && state_.record->handOver != handOver)
        return;
    state_.pendingUpdate = false;
    emit(CastEvent::Kind::TableChanged);
    if (recordEvent({CastRecord::Event::Kind::QuestionDue, {}, false, handOver}) == CastRecord::Effect::AskQuestion)
        emit(CastEvent::Kind::LoadQuestion);
}

bool CastSession::isMediaLoaded() const {
    return state_.isConnected && !judging_ && state_.mediaPlayerStatus && !state_.isSplashLoaded &&
           hasMedia(state_.mediaState);
}

bool CastSession::mayHaveMediaLoaded() const { return isMediaLoaded() || handOverInFlight(); }

void CastSession::endServing() {
    onTv_.end();
    onTvSource_.clear();
}

void CastSession::forgetTvState() {
    // Nothing is on its way to a TV that is no longer selected.
    dropHandOver();
    judging_ = false;
    state_.mediaPlayerStatus.reset();
    state_.mediaState = tideplay::NO_MEDIA;
    state_.mediaPlayerInfo.reset();
    state_.streamPosition = -1;
    state_.streamDuration = -1;
}

void CastSession::giveUpLostTv(const char* why) {
    if (!grace_.holds())
        return;
    APPLOGI("%s", why);
    // Where it can still be reached, it pushes to this program no more.
    if (const Player lost = state_.selectedPlayer)
        lost->removeStatusListener(listenerOf(lost));
    grace_.end();
    endServing();
    select(nullptr);
    state_.isConnected = false;
    joining_ = false;
    forgetTvState();
    emit(CastEvent::Kind::ButtonsChanged);
    emit(CastEvent::Kind::TableChanged);
}

void CastSession::tvLeftItem() {
    // Before the TV took what it was handed, an idle state is the stop
    // that comes before it.
    if (!onTvSource_.empty())
        endServing();
    giveUpLostTv("lost TV reported it stopped: taken as stopped");
}

bool CastSession::noLongerServed(const std::string& source) {
    if (!isHandedFromHere(source, environment_.wifiAddress()))
        return false;
    // Another run's file (another port) may have reached the TV whole: it
    // is left to play. One of this run's is served only while its lease
    // lives, and plays on while it is still being sent.
    const auto parts = UrlParts::parse(source);
    const std::uint16_t port = environment_.webServerPort();
    return port != 0 && parts && parts->port == std::to_string(port) && source != onTvSource_ &&
           !environment_.sendingToTvCastTo(parts->path);
}

bool CastSession::isPlayingMedia() const {
    return state_.isConnected && state_.mediaPlayerStatus && state_.mediaState == tideplay::PLAYING;
}

std::optional<std::string> CastSession::castTitle() const {
    if (!state_.mediaPlayerInfo)
        return std::nullopt;
    return CastMetadata::titleOf(state_.mediaPlayerInfo->metadata());
}

void CastSession::localMediaChosen(bool picture) {
    state_.isSplashLoaded = picture;
    recordEvent({CastRecord::Event::Kind::Forgotten});
}

void CastSession::pauseCastMedia(bool pause) {
    if (!state_.isConnected || !state_.selectedPlayer)
        return;
    if (pause)
        state_.selectedPlayer->pause();
    else
        state_.selectedPlayer->play();
}

void CastSession::stopCastMedia() {
    // The cast under way ends wherever it stands (its requests, its
    // question, its preparation or wait), and no source on its way is sent.
    turns_.endLatest();
    if (handOver_)
        APPLOGI("hand-over stopped by the user before the TV settled it");
    dropHandOver();
    endServing();
    if (!state_.isConnected || !state_.selectedPlayer)
        return;
    state_.selectedPlayer->stop();
    // Stopped where it can be reached, and taken as stopped however it is
    // found again: the file it could still ask for is gone.
    giveUpLostTv("lost TV stopped by the user: taken as stopped");
}

} // namespace orbelle::app
