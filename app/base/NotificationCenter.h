#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace orbelle::app {

// The names posted in the application.
namespace notification {
inline constexpr char kReloadAdblocker[] = "reloadAdblocker";
inline constexpr char kReloadWebsite[] = "reloadWebsite";
inline constexpr char kNetworkPolicyOK[] = "networkPolicyOK";
inline constexpr char kNetworkPolicyDenied[] = "networkPolicyDenied";
inline constexpr char kLoadDone[] = "LoadDoneNotification";
inline constexpr char kLoadError[] = "LoadErrorNotification";
inline constexpr char kDidEnterBackground[] = "applicationDidEnterBackground";
inline constexpr char kWillEnterForeground[] = "applicationWillEnterForeground";
// Once the window is first presented and after every return from the
// background; never on window focus.
inline constexpr char kDidBecomeActive[] = "applicationDidBecomeActive";
} // namespace notification

// Named notifications on the main thread. A subscription ends when its
// handle is destroyed; an observer may end its own or another subscription,
// or subscribe, while a notification is delivered.
class NotificationCenter {
public:
    using Observer = std::function<void(const std::any& userInfo)>;

    class Subscription {
    public:
        Subscription() = default;
        ~Subscription() { reset(); }
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        void reset();
        bool active() const;

    private:
        friend class NotificationCenter;
        struct Registry;
        Subscription(std::weak_ptr<Registry> registry, std::uint64_t id) : registry_(std::move(registry)), id_(id) {}
        std::weak_ptr<Registry> registry_;
        std::uint64_t id_ = 0;
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    [[nodiscard]] Subscription subscribe(const std::string& name, Observer observer);
    // Observers run in the order they subscribed.
    void post(const std::string& name, const std::any& userInfo = {});

private:
    std::shared_ptr<Subscription::Registry> registry_;
};

} // namespace orbelle::app
