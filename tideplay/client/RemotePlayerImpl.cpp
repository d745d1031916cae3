/*
 * The TV player handle wraps each simple operation in a lambda that makes one SimplePlayer call,
 * given to call. setMediaSource and the status-listener operations use run instead, which hands
 * the body the player itself and its current endpoint. The endpoint lives under endpointMutex_ and
 * is replaced whole by setRealService. Class-wide settings, namely the process callback record and
 * the connection limits, sit in one heap state behind a mutex. Refusal asks an atomically stored
 * suspending check. Values are translated at the wire boundary: status state and condition, seek
 * mode and update interval.
 */
#include "tideplay/client/RemotePlayerImpl.h"

#include "tideplay/client/ClientInformation.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/stringex.h"

#include <algorithm>
#include <atomic>
#include <optional>

using tidelink::base::toDecimal;

namespace tideplay {

using tidelink::service::ClientFactory;
using tidelink::service::DeviceCallback;

namespace {

// The player side's own class-wide state: made once, never destroyed, so no
// static destructor runs while a player queue still works.
struct ClassState {
    // This mutex guards both fields below. Every accessor copies under it, so no caller holds a
    // reference into the shared state.
    std::mutex mutex;
    DeviceCallback processDeviceCallback;
    RemotePlayerImpl::Limits limits;
};

ClassState& classState() {
    // The function-local static is initialised exactly once, even when the first calls come from
    // several threads.
    static ClassState* state = new ClassState();
    return *state;
}

// This stays null until setSuspendingCheck runs. It is an atomic pointer so player queues can read
// it without taking the class mutex.
std::atomic<RemotePlayerImpl::SuspendingCheck> suspendingCheck{nullptr};

} // namespace

RemotePlayerImpl::RemotePlayerImpl(PlayerServiceEndpoint endpoint) : realService_(std::move(endpoint)) {}

bool RemotePlayerImpl::isRefused() {
    // The pointer is loaded once, so the null test and the call use the same function. With no
    // check set, nothing is refused.
    auto check = suspendingCheck.load();
    return check != nullptr && check();
}

void RemotePlayerImpl::logRefusal() {
    TPLOGE("RemotePlayer network calls can not be excecuted after the DiscoveryController has been closed.");
}

std::unique_ptr<RemotePlayerImpl::PlayerClient> RemotePlayerImpl::connect(const PlayerServiceEndpoint& endpoint) {
    // Each call gets a fresh client, with time-outs taken from the limits as they are at that
    // moment.
    return ClientFactory::getClient<SimplePlayerClient>(endpoint.device, endpoint.description, connectionOptions());
}

std::shared_ptr<RemotePlayerImpl> RemotePlayerImpl::initWith(PlayerServiceEndpoint endpoint) {
    // The player is made with new because the constructor is private.
    std::shared_ptr<RemotePlayerImpl> player(new RemotePlayerImpl(std::move(endpoint)));
    // The player is registered under its uuid; the result of keep is not checked here.
    keep(player->uniqueIdentifier(), player);
    return player;
}

std::shared_ptr<RemotePlayerImpl> RemotePlayerImpl::getExistingPlayer(const std::string& uuid) {
    return existing(uuid);
}

void RemotePlayerImpl::setRealService(const PlayerServiceEndpoint& endpoint) {
    // The copy is made before locking so the lock covers only the swap. The old endpoint ends up
    // in copy and is destroyed after the lock is released.
    PlayerServiceEndpoint copy = endpoint;
    std::lock_guard<std::mutex> lock(endpointMutex_);
    std::swap(realService_, copy);
}

PlayerServiceEndpoint RemotePlayerImpl::currentEndpoint() const {
    std::lock_guard<std::mutex> lock(endpointMutex_);
    // A copy is returned, so callers keep a stable endpoint after the lock is released.
    return realService_;
}

std::string RemotePlayerImpl::name() const {
    std::lock_guard<std::mutex> lock(endpointMutex_);
    auto found = realService_.extendedInfo.find(kFriendlyNameKey);
    // A friendly name that is present but empty also falls back to the uuid.
    if (found != realService_.extendedInfo.end() && !found->second.empty()) {
        return found->second;
    }
    return realService_.device.uuid;
}

std::string RemotePlayerImpl::uniqueIdentifier() const {
    std::lock_guard<std::mutex> lock(endpointMutex_);
    return realService_.device.uuid;
}

std::vector<std::string> RemotePlayerImpl::addresses() const {
    std::lock_guard<std::mutex> lock(endpointMutex_);
    std::vector<std::string> found;
    // Addresses come out in the iteration order of the routes container.
    for (const auto& entry : realService_.device.routes) {
        const tidelink::service::Route& route = entry.second;
        if (route.__isset.ipv4 && !route.ipv4.empty() &&
            std::find(found.begin(), found.end(), route.ipv4) == found.end()) {
            found.push_back(route.ipv4);
        }
    }
    return found;
}

std::string RemotePlayerImpl::getDeviceId() { return tidelink::service::stackPlatform().localDeviceId(); }

// The check is stored atomically and takes effect for the next isRefused; passing nullptr turns
// refusal off.
void RemotePlayerImpl::setSuspendingCheck(SuspendingCheck check) { suspendingCheck.store(check); }

void RemotePlayerImpl::setProcessDeviceCallback(const DeviceCallback& record) {
    ClassState& state = classState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.processDeviceCallback = record;
}

DeviceCallback RemotePlayerImpl::processDeviceCallback() {
    ClassState& state = classState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.processDeviceCallback;
}

MediaPlayerStatus RemotePlayerImpl::convertStatus(const SimplePlayerStatus& wire) {
    // Any state outside PREPARING_MEDIA to ERROR, such as a wire 0 or 9, becomes NO_MEDIA.
    const int state = wire.state >= PREPARING_MEDIA && wire.state <= ERROR ? wire.state : NO_MEDIA;
    int condition = GOOD;
    switch (wire.condition) {
    // The two warnings are mapped by name rather than by number, because their numbers differ
    // between the wire and the application.
    case SimplePlayerCondition::WARN_BANDWIDTH:
        condition = WARN_BANDWIDTH;
        break;
    case SimplePlayerCondition::WARN_CONTENT:
        condition = WARN_CONTENT;
        break;
    case SimplePlayerCondition::ERROR_CONTENT:
    case SimplePlayerCondition::ERROR_CHANNEL:
    case SimplePlayerCondition::ERROR_UNKNOWN:
        condition = wire.condition;
        break;
    default:
        // Any condition value the switch does not name becomes GOOD.
        condition = GOOD;
    }
    MediaPlayerStatus status(state, condition);
    // Mute and volume are set only when the wire marks them as present, so isMuteSet and
    // isVolumeSet can tell "absent" apart from false or 0.
    if (wire.__isset.mute) {
        status.setMute(wire.mute);
    }
    if (wire.__isset.volume) {
        status.setVolume(wire.volume);
    }
    return status;
}

int32_t RemotePlayerImpl::wireSeekMode(uint32_t mode) {
    // For example, mode 0 gives ABSOLUTE, and 1 or 7 gives RELATIVE.
    return mode == 0 ? SimplePlayerSeekMode::ABSOLUTE : SimplePlayerSeekMode::RELATIVE;
}

// For example, 500, 999 and -1 are all sent as 1000, while 1000 and 2500 pass unchanged.
int64_t RemotePlayerImpl::wireUpdateInterval(int64_t intervalMs) { return intervalMs > 999 ? intervalMs : 1000; }

void RemotePlayerImpl::setLimits(const Limits& limits) {
    ClassState& state = classState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.limits = limits;
}

RemotePlayerImpl::Limits RemotePlayerImpl::limits() {
    ClassState& state = classState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.limits;
}

RemotePlayerImpl::ClientOptions RemotePlayerImpl::connectionOptions() {
    const Limits current = limits();
    // The limits are in milliseconds and go out as decimal strings; a limit of 5000 becomes
    // "5000".
    return ClientOptions{{"CONNECT_TIMEOUT", toDecimal(current.connectTimeoutMs)},
                         {"READ_TIMEOUT", toDecimal(current.readTimeoutMs)},
                         {"WRITE_TIMEOUT", toDecimal(current.writeTimeoutMs)}};
}

Task<double> RemotePlayerImpl::getVolume() {
    // Each operation captures its arguments by value, because the lambda runs later on the
    // player's serial queue.
    return call<double>([](PlayerClient& client) { return client.getVolume(); });
}

Task<void> RemotePlayerImpl::setVolume(double volume) {
    return call<void>([volume](PlayerClient& client) { client.setVolume(volume); });
}

Task<bool> RemotePlayerImpl::isMute() {
    return call<bool>([](PlayerClient& client) { return client.isMute(); });
}

Task<void> RemotePlayerImpl::setMute(bool mute) {
    return call<void>([mute](PlayerClient& client) { client.setMute(mute); });
}

Task<int64_t> RemotePlayerImpl::getPosition() {
    return call<int64_t>([](PlayerClient& client) { return client.getPosition(); });
}

Task<int64_t> RemotePlayerImpl::getDuration() {
    return call<int64_t>([](PlayerClient& client) { return client.getDuration(); });
}

Task<MediaPlayerStatus> RemotePlayerImpl::getStatus() {
    return call<MediaPlayerStatus>([](PlayerClient& client) {
        SimplePlayerStatus status;
        client.getStatus(status);
        // The wire status is converted here, on the queue, before the task gets its value.
        return convertStatus(status);
    });
}

Task<bool> RemotePlayerImpl::isMimeTypeSupported(const std::string& mimeType) {
    return call<bool>([mimeType](PlayerClient& client) { return client.isMimeTypeSupported(mimeType); });
}

Task<void> RemotePlayerImpl::pause() {
    return call<void>([](PlayerClient& client) { client.pause(); });
}

Task<void> RemotePlayerImpl::play() {
    return call<void>([](PlayerClient& client) { client.play(); });
}

Task<void> RemotePlayerImpl::stop() {
    return call<void>([](PlayerClient& client) { client.stop(); });
}

Task<void> RemotePlayerImpl::seekToPosition(int64_t positionMs, uint32_t mode) {
    return call<void>([positionMs, mode](PlayerClient& client) { client.seek(wireSeekMode(mode), positionMs); });
}

Task<void> RemotePlayerImpl::setMediaSource(const std::string& url, const std::string& metaData, bool autoPlay,
                                            bool playInBackground) {
    // run is used instead of call so the client information can be gathered before a connection is
    // opened.
    return run<void>([url, metaData, autoPlay, playInBackground](RemotePlayerImpl&,
                                                                 const PlayerServiceEndpoint& endpoint) {
        // Built before the connection, so a slow device read holds no socket.
        const std::string info = ClientInformation::ofThisDevice().toJson();
        auto client = connect(endpoint);
        client->setMediaSource(url, metaData, autoPlay, playInBackground, info);
        // monostate stands in for the void result of the task.
        return std::monostate{};
    });
}

Task<void> RemotePlayerImpl::addStatusListener(std::shared_ptr<MediaPlayerStatusListener> listener) {
    // The listener is held by shared_ptr, so it stays alive until the queued body runs.
    return run<void>([listener](RemotePlayerImpl& self, const PlayerServiceEndpoint& endpoint) {
        // One listener per player. The TV is told again when the callback
        // service was registered anew since it was last told.
        const DeviceCallback record = processDeviceCallback();
        if (self.statusListeners_.addNeedsCallback(record.callbackService.sid)) {
            auto client = connect(endpoint);
            client->addStatusCallback(record);
            // The listener is recorded only after addStatusCallback returns. A throwing call
            // leaves nothing recorded, so the next add tries the TV again.
            self.statusListeners_.callbackAdded(listener, record.callbackService.sid);
        }
        return std::monostate{};
    });
}

Task<void> RemotePlayerImpl::removeStatusListener(std::shared_ptr<MediaPlayerStatusListener> listener) {
    // The list changes even when the call is refused: a listener dropped
    // during a close must not count as held after the resume.
    auto nowEmpty = std::make_shared<bool>(false);
    // This is posted before run is called, so on the serial queue the removal is meant to finish
    // before the body reads nowEmpty.
    queue().post([self = shared_from_this(), listener, nowEmpty] { *nowEmpty = self->statusListeners_.remove(listener); });
    return run<void>([nowEmpty](RemotePlayerImpl&, const PlayerServiceEndpoint& endpoint) {
        // The TV is told to drop the callback only when the last listener has gone.
        if (*nowEmpty) {
            auto client = connect(endpoint);
            client->removeStatusCallback(processDeviceCallback());
        }
        return std::monostate{};
    });
}

void RemotePlayerImpl::postStatusChange(const MediaPlayerStatus& status, int64_t positionMs) {
    // Statuses from the network reach only a player that holds a listener:
    // any peer can name any uuid.
    if (!statusListeners_.holdsListener()) {
        return;
    }
    // Delivery happens on the player's queue, in order with the other work queued there. The
    // player is held by shared_ptr until then.
    queue().post([self = shared_from_this(), status, positionMs] { self->statusListeners_.deliver(status, positionMs); });
}

Task<void> RemotePlayerImpl::setPositionUpdateInterval(int64_t intervalMs) {
    // The interval is clamped on the way out. For example, 200 ms is sent as 1000.
    return call<void>([intervalMs](PlayerClient& client) { client.setPositionUpdateInterval(wireUpdateInterval(intervalMs)); });
}

Task<void> RemotePlayerImpl::sendCommand(const std::string& command) {
    return call<void>([command](PlayerClient& client) { client.sendCommand(command); });
}

Task<void> RemotePlayerImpl::setPlayerStyle(const std::string& style) {
    return call<void>([style](PlayerClient& client) { client.setPlayerStyle(style); });
}

Task<MediaPlayerInfo> RemotePlayerImpl::getMediaInfo() {
    return call<MediaPlayerInfo>([](PlayerClient& client) {
        SimplePlayerMediaInfo info;
        client.getMediaInfo(info);
        // The three wire fields are copied into an info object that is read-only from then on.
        return MediaPlayerInfo(info.source, info.metadata, info.extra);
    });
}

} // namespace tideplay
