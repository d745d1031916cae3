/*
 * Runs the one player search and fans its events out: the nested Relay is both the listener handed
 * to the stack's DiscoveryController and the keeper of the found players and the weakly held
 * listeners, all under mutex_. Found and lost events update players_ and take a snapshot of the
 * live listeners under the lock, then call them outside it. A separate controlMutex_ guards the
 * searching flag and the controller calls. PlayerClient only forwards to its shared Relay.
 */
#include "app/cast/PlayerClient.h"

#include "app/base/AppLog.h"
#include "tideplay/client/DiscoveryController.h"

#include <algorithm>
#include <mutex>

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "app";
}

// Hears the stack's one adaptor and passes every event on to the listeners.
class PlayerClient::Relay final : public tideplay::PlayerDiscoveryListener {
public:
    explicit Relay(std::shared_ptr<tideplay::TidePlay> tidePlay) : controller_(std::move(tidePlay)) {}

    void deviceDiscovered(std::shared_ptr<tideplay::RemoteMediaPlayer> player) override {
        if (!player)
            return;
        std::vector<std::shared_ptr<tideplay::PlayerDiscoveryListener>> listeners;
        {
            std::lock_guard lock(mutex_);
            // A player reported again is not added twice, but its listeners still hear it again.
            auto known = std::find(players_.begin(), players_.end(), player);
            if (known == players_.end()) {
                players_.push_back(player);
                APPLOGI("player found name=\"%s\" uuid=%s", player->name().c_str(), player->uniqueIdentifier().c_str());
            }
            // Listeners are called after the lock is released, so a listener can call players() or
            // addListener() from its callback without blocking on mutex_.
            listeners = liveListeners();
        }
        for (auto& listener : listeners)
            listener->deviceDiscovered(player);
    }

    void deviceLost(std::shared_ptr<tideplay::RemoteMediaPlayer> player) override {
        if (!player)
            return;
        std::vector<std::shared_ptr<tideplay::PlayerDiscoveryListener>> listeners;
        {
            std::lock_guard lock(mutex_);
            auto known = std::find(players_.begin(), players_.end(), player);
            if (known != players_.end())
                players_.erase(known);
            // Logged even when the player was not in the list.
            APPLOGI("player lost name=\"%s\" uuid=%s", player->name().c_str(), player->uniqueIdentifier().c_str());
            listeners = liveListeners();
        }
        for (auto& listener : listeners)
            listener->deviceLost(player);
    }

    void addListener(std::weak_ptr<tideplay::PlayerDiscoveryListener> listener) {
        std::vector<std::shared_ptr<tideplay::RemoteMediaPlayer>> found;
        {
            std::lock_guard lock(mutex_);
            // Storing the listener and copying players_ under one lock means each player is either
            // in this replay or reaches the listener through a later deviceDiscovered.
            listeners_.push_back(listener);
            found = players_;
        }
        // An expired listener gets no replay; it stays in listeners_ until the next event prunes
        // it.
        if (auto live = listener.lock())
            for (auto& player : found)
                live->deviceDiscovered(player);
    }

    std::vector<std::shared_ptr<tideplay::RemoteMediaPlayer>> players() const {
        std::lock_guard lock(mutex_);
        return players_;
    }

    tideplay::DiscoveryController& controller() { return controller_; }
    std::mutex& controlMutex() { return controlMutex_; }
    bool searching = false;

private:
    // Under mutex_: drops the expired listeners.
    std::vector<std::shared_ptr<tideplay::PlayerDiscoveryListener>> liveListeners() {
        std::vector<std::shared_ptr<tideplay::PlayerDiscoveryListener>> live;
        // Pruning and locking in one pass: the strong pointers keep each listener alive while it
        // is called outside the lock.
        std::erase_if(listeners_, [&](const auto& weak) {
            auto strong = weak.lock();
            if (!strong)
                return true;
            live.push_back(std::move(strong));
            return false;
        });
        return live;
    }

    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<tideplay::PlayerDiscoveryListener>> listeners_;
    std::vector<std::shared_ptr<tideplay::RemoteMediaPlayer>> players_;
    std::mutex controlMutex_;
    tideplay::DiscoveryController controller_;
};

PlayerClient::PlayerClient(std::shared_ptr<tideplay::TidePlay> tidePlay)
    : relay_(std::make_shared<Relay>(std::move(tidePlay))) {}

PlayerClient::~PlayerClient() = default;

void PlayerClient::search() {
    std::lock_guard lock(relay_->controlMutex());
    if (relay_->searching)
        return;
    // Set under controlMutex_ so concurrent calls start the search only once; close() never clears
    // it, so search() cannot start it again.
    relay_->searching = true;
    APPLOGI("player search started");
    relay_->controller().searchDefaultPlayer(relay_);
}

void PlayerClient::close() {
    std::lock_guard lock(relay_->controlMutex());
    // Before the first search() there is nothing to close or resume.
    if (relay_->searching)
        relay_->controller().close();
}

void PlayerClient::resume() {
    std::lock_guard lock(relay_->controlMutex());
    if (relay_->searching)
        relay_->controller().resume();
}

void PlayerClient::addListener(std::weak_ptr<tideplay::PlayerDiscoveryListener> listener) {
    relay_->addListener(std::move(listener));
}

std::vector<std::shared_ptr<tideplay::RemoteMediaPlayer>> PlayerClient::players() const { return relay_->players(); }

bool PlayerClient::searching() const {
    std::lock_guard lock(relay_->controlMutex());
    return relay_->searching;
}

} // namespace orbelle::app
