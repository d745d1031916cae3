#pragma once

// A TV player whose tasks stay open until the test completes them, on a
// thread of its own as a real player's serial queue would. It keeps at most
// one status listener, ignores an add while it holds one and removes by
// identity, like the real player.

#include "tideplay/client/RemoteMediaPlayer.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orbelletest {

using tidelink::base::Task;

class FakeRemotePlayer final : public tideplay::RemoteMediaPlayer {
public:
    FakeRemotePlayer(std::string uuid, std::string name) : uuid_(std::move(uuid)), name_(std::move(name)) {}

    std::string name() const override { return name_; }
    std::string uniqueIdentifier() const override { return uuid_; }
    std::vector<std::string> addresses() const override {
        std::lock_guard lock(mutex_);
        return addresses_;
    }
    void setAddresses(std::vector<std::string> addresses) {
        std::lock_guard lock(mutex_);
        addresses_ = std::move(addresses);
    }

    // What the next answers say; read when the task completes.
    void failing(const std::string& operation, bool fail = true) {
        std::lock_guard lock(mutex_);
        if (fail)
            failing_.insert(operation);
        else
            failing_.erase(operation);
    }
    void setStatus(tideplay::MediaPlayerStatus status) {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    void setTimes(int64_t positionMs, int64_t durationMs) {
        std::lock_guard lock(mutex_);
        positionMs_ = positionMs;
        durationMs_ = durationMs;
    }
    void setMediaInfo(tideplay::MediaPlayerInfo info) {
        std::lock_guard lock(mutex_);
        info_ = std::move(info);
    }
    // Tasks of the operation stay open, whatever completeAll does, until
    // it is let go (a TV that does not answer yet).
    void holding(const std::string& operation, bool hold = true) {
        std::lock_guard lock(mutex_);
        if (hold)
            held_.insert(operation);
        else
            held_.erase(operation);
    }

    // Completes every open task that is not held on one other thread,
    // oldest first, then those that the completions opened no more (the
    // test runs the main queue in between). Returns how many it completed.
    std::size_t completeAll() {
        std::vector<std::function<void()>> open;
        {
            std::lock_guard lock(mutex_);
            std::vector<std::pair<std::string, std::function<void()>>> kept;
            for (auto& [operation, complete] : open_) {
                if (held_.count(operation) > 0)
                    kept.emplace_back(operation, std::move(complete));
                else
                    open.push_back(std::move(complete));
            }
            open_.swap(kept);
        }
        std::thread completer([&open] {
            for (auto& complete : open)
                complete();
        });
        completer.join();
        return open.size();
    }
    // Fails every open task without running it on another thread (the end
    // of a test: an open task holds what its continuation holds).
    void abandonOpenTasks() {
        std::vector<std::pair<std::string, std::function<void()>>> open;
        {
            std::lock_guard lock(mutex_);
            open.swap(open_);
        }
    }
    std::size_t openTasks() const {
        std::lock_guard lock(mutex_);
        return open_.size();
    }

    // The calls made, in order: "stop", "getStatus", "setMediaSource <url> <metadata> <autoplay> <background>",
    // "seekToPosition <ms> <mode>", ...
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    std::size_t count(const std::string& call) const {
        const auto all = calls();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), call));
    }

    std::shared_ptr<tideplay::MediaPlayerStatusListener> listener() const {
        std::lock_guard lock(mutex_);
        return listener_;
    }
    // Pushes a status from the player's own thread, as the TV does.
    void push(tideplay::MediaPlayerStatus status, int64_t positionMs) {
        auto target = listener();
        if (!target)
            return;
        std::thread pusher([&] { target->onStatusChange(status, positionMs); });
        pusher.join();
    }

    Task<double> getVolume() override { return answer<double>("getVolume", [] { return 0.5; }); }
    Task<void> setVolume(double) override { return answer("setVolume"); }
    Task<bool> isMute() override { return answer<bool>("isMute", [] { return false; }); }
    Task<void> setMute(bool) override { return answer("setMute"); }
    Task<int64_t> getPosition() override {
        return answer<int64_t>("getPosition", [this] { return positionMs_; });
    }
    Task<int64_t> getDuration() override {
        return answer<int64_t>("getDuration", [this] { return durationMs_; });
    }
    Task<tideplay::MediaPlayerStatus> getStatus() override {
        return answer<tideplay::MediaPlayerStatus>("getStatus", [this] { return status_; });
    }
    Task<bool> isMimeTypeSupported(const std::string&) override {
        return answer<bool>("isMimeTypeSupported", [] { return true; });
    }
    Task<void> pause() override { return answer("pause"); }
    Task<void> play() override { return answer("play"); }
    Task<void> stop() override { return answer("stop"); }
    Task<void> seekToPosition(int64_t positionMs, uint32_t mode) override {
        return answer("seekToPosition", std::to_string(positionMs) + " " + std::to_string(mode));
    }
    Task<void> setMediaSource(const std::string& url, const std::string& metaData, bool autoPlay,
                              bool playInBackground) override {
        return answer("setMediaSource", url + " " + metaData + " " + std::to_string(autoPlay) + " " +
                                            std::to_string(playInBackground));
    }
    Task<void> addStatusListener(std::shared_ptr<tideplay::MediaPlayerStatusListener> listener) override {
        return answer("addStatusListener", {}, [this, listener] {
            if (!listener_)
                listener_ = listener;
        });
    }
    Task<void> removeStatusListener(std::shared_ptr<tideplay::MediaPlayerStatusListener> listener) override {
        return answer("removeStatusListener", {}, [this, listener] {
            if (listener_ == listener)
                listener_.reset();
        });
    }
    Task<void> setPositionUpdateInterval(int64_t) override { return answer("setPositionUpdateInterval"); }
    Task<void> sendCommand(const std::string&) override { return answer("sendCommand"); }
    Task<void> setPlayerStyle(const std::string&) override { return answer("setPlayerStyle"); }
    Task<tideplay::MediaPlayerInfo> getMediaInfo() override {
        return answer<tideplay::MediaPlayerInfo>("getMediaInfo", [this] { return info_; });
    }

private:
    // A void task; `effect` runs (under the lock) when it succeeds.
    Task<void> answer(const std::string& operation, const std::string& arguments = {},
                      std::function<void()> effect = {}) {
        auto source = std::make_shared<tidelink::base::TaskCompletionSource<void>>();
        std::lock_guard lock(mutex_);
        calls_.push_back(arguments.empty() ? operation : operation + " " + arguments);
        open_.emplace_back(operation, [this, source, operation, effect] {
            bool fail = false;
            {
                std::lock_guard lock(mutex_);
                fail = failing_.count(operation) > 0;
                if (!fail && effect)
                    effect();
            }
            if (fail)
                source->setError("fake failure");
            else
                source->setResult();
        });
        return source->task();
    }

    template <typename T, typename Value>
    Task<T> answer(const std::string& operation, Value value) {
        auto source = std::make_shared<tidelink::base::TaskCompletionSource<T>>();
        std::lock_guard lock(mutex_);
        calls_.push_back(operation);
        open_.emplace_back(operation, [this, source, operation, value] {
            std::optional<T> result;
            {
                std::lock_guard lock(mutex_);
                if (failing_.count(operation) == 0)
                    result = value();
            }
            if (result)
                source->setResult(*result);
            else
                source->setError("fake failure");
        });
        return source->task();
    }

    const std::string uuid_;
    const std::string name_;
    mutable std::mutex mutex_;
    std::vector<std::string> addresses_;
    std::set<std::string> failing_;
    std::set<std::string> held_;
    tideplay::MediaPlayerStatus status_;
    int64_t positionMs_ = 0;
    int64_t durationMs_ = 0;
    tideplay::MediaPlayerInfo info_;
    std::vector<std::pair<std::string, std::function<void()>>> open_;
    std::vector<std::string> calls_;
    std::shared_ptr<tideplay::MediaPlayerStatusListener> listener_;
};

} // namespace orbelletest
