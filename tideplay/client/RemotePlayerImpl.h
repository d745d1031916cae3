#pragma once

// The handle on the player service of one TV. Every operation is one
// connection through the client factory and one SimplePlayer call, run on
// the player's own serial queue; its task completes there.

#include "tideplay/client/RemoteMediaPlayer.h"
#include "tideplay/client/RemoteServiceImpl.h"
#include "tideplay/client/StatusListenerList.h"
#include "sdk/cpp/core/ClientFactory.h"

#include "interfaces/player/SimplePlayer.h"
#include "interfaces/core/core_types.h"
#include "interfaces/player/player_types.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tideplay {

// One service found on one device: the TV's Device, the player service's
// Description and the endpoint's extended information.
struct PlayerServiceEndpoint {
    tidelink::service::Device device;
    tidelink::service::Description description;
    std::map<std::string, std::string> extendedInfo;
};

class RemotePlayerImpl : public RemoteMediaPlayer, public RemoteServiceImpl<RemotePlayerImpl> {
public:
    static constexpr char kLogTag[] = "RemotePlayerImpl";
    static constexpr char kFriendlyNameKey[] = "deviceFriendlyName";

    using ClientOptions = std::map<std::string, std::string>;
    using SuspendingCheck = bool (*)();

    // Time-outs of every player connection: a TV that accepts and then
    // stalls must not hold the player's queue for ever.
    struct Limits {
        int connectTimeoutMs = 5000;
        int readTimeoutMs = 15000;
        int writeTimeoutMs = 15000;
    };

    // A new player for the endpoint. The first player of a device uuid is
    // kept for the life of the process and found again by getExistingPlayer.
    static std::shared_ptr<RemotePlayerImpl> initWith(PlayerServiceEndpoint endpoint);
    static std::shared_ptr<RemotePlayerImpl> getExistingPlayer(const std::string& uuid);

    // Operations that start after this call use the new endpoint; running
    // ones keep the one they started with.
    void setRealService(const PlayerServiceEndpoint& endpoint);

    std::string name() const override;
    std::string uniqueIdentifier() const override;
    std::vector<std::string> addresses() const override;

    // The local virtual device id.
    static std::string getDeviceId();

    // Who knows whether the player side is closed; none means open.
    static void setSuspendingCheck(SuspendingCheck check);
    // The status-callback record that addStatusCallback and
    // removeStatusCallback send.
    static void setProcessDeviceCallback(const tidelink::service::DeviceCallback& record);
    static tidelink::service::DeviceCallback processDeviceCallback();

    // The wire status as the application sees it.
    static MediaPlayerStatus convertStatus(const SimplePlayerStatus& status);
    // The seek mode and the position-update interval that go on the wire.
    static int32_t wireSeekMode(uint32_t mode);
    static int64_t wireUpdateInterval(int64_t intervalMs);

    // Process-wide, like the players; connections made after the call use
    // them.
    static void setLimits(const Limits& limits);
    static Limits limits();
    // The connection options of the current limits.
    static ClientOptions connectionOptions();

    Task<double> getVolume() override;
    Task<void> setVolume(double volume) override;
    Task<bool> isMute() override;
    Task<void> setMute(bool mute) override;
    Task<int64_t> getPosition() override;
    Task<int64_t> getDuration() override;
    Task<MediaPlayerStatus> getStatus() override;
    Task<bool> isMimeTypeSupported(const std::string& mimeType) override;
    Task<void> pause() override;
    Task<void> play() override;
    Task<void> stop() override;
    Task<void> seekToPosition(int64_t positionMs, uint32_t mode) override;
    Task<void> setMediaSource(const std::string& url, const std::string& metaData, bool autoPlay,
                              bool playInBackground) override;
    Task<void> addStatusListener(std::shared_ptr<MediaPlayerStatusListener> listener) override;
    Task<void> removeStatusListener(std::shared_ptr<MediaPlayerStatusListener> listener) override;
    Task<void> setPositionUpdateInterval(int64_t intervalMs) override;
    Task<void> sendCommand(const std::string& command) override;
    Task<void> setPlayerStyle(const std::string& style) override;
    Task<MediaPlayerInfo> getMediaInfo() override;

    // Queues the delivery of one pushed status to the status listener;
    // dropped at once when the player holds none.
    void postStatusChange(const MediaPlayerStatus& status, int64_t positionMs);

private:
    friend class RemoteServiceImpl<RemotePlayerImpl>;
    using PlayerClient = tidelink::service::ClientFactory::ScopedTransportClient<SimplePlayerClient>;

    explicit RemotePlayerImpl(PlayerServiceEndpoint endpoint);

    static bool isRefused();
    static void logRefusal();
    static std::unique_ptr<PlayerClient> connect(const PlayerServiceEndpoint& endpoint);
    PlayerServiceEndpoint currentEndpoint() const;

    mutable std::mutex endpointMutex_;
    PlayerServiceEndpoint realService_;
    // Touched only on the queue.
    StatusListenerList statusListeners_;
};

} // namespace tideplay
