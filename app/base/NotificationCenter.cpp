/*
 * Keeps named observers in a registry that the center owns and each Subscription reaches only
 * through a weak pointer, so a handle that outlives the center erases nothing. Ids rise from 1 and
 * the map is ordered by id, so observers run in subscription order. Posting takes a snapshot of
 * the matching observers before calling any of them. It then checks each id again, so an
 * unsubscribe made during delivery takes effect at once.
 */
#include "app/base/NotificationCenter.h"

#include <utility>
#include <vector>

namespace orbelle::app {

struct NotificationCenter::Subscription::Registry {
    struct Entry {
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Entry> entries; // in subscription order
};

NotificationCenter::Subscription::Subscription(Subscription&& other) noexcept
    : registry_(std::move(other.registry_)), id_(std::exchange(other.id_, 0)) {}

NotificationCenter::Subscription& NotificationCenter::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        registry_ = std::move(other.registry_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void NotificationCenter::Subscription::reset() {
    if (auto registry = registry_.lock())
        registry->entries.erase(id_);
    registry_.reset();
    id_ = 0;
}

bool NotificationCenter::Subscription::active() const {
    auto registry = registry_.lock();
    return registry && registry->entries.count(id_) != 0;
}

NotificationCenter::NotificationCenter() : registry_(std::make_shared<Subscription::Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Subscription NotificationCenter::subscribe(const std::string& name, Observer observer) {
    auto id = registry_->nextId++;
    registry_->entries[id] = {name, std::make_shared<Observer>(std::move(observer))};
    return Subscription(registry_, id);
}

void NotificationCenter::post(const std::string& name, const std::any& userInfo) {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> matching;
    for (const auto& [id, entry] : registry_->entries)
        if (entry.name == name)
            matching.emplace_back(id, entry.observer);
    // Holding the registry here keeps it alive if an observer destroys the center during delivery.
    auto registry = registry_;
    for (const auto& [id, observer] : matching) {
        // An observer that an earlier one unsubscribed hears nothing more.
        if (registry->entries.count(id) != 0)
            (*observer)(userInfo);
    }
}

} // namespace orbelle::app
