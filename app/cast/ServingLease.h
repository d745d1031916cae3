#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace orbelle::app {

// Keeps one item served to the TV from this machine (a file handed over, a
// playlist a page built, the origin of a page on this machine relayed):
// its serving ends once, when the lease is ended, replaced or dropped. The cast session holds the lease of what the TV was
// last handed. Move-only; main thread only.
class ServingLease {
public:
    ServingLease() = default;
    explicit ServingLease(std::function<void()> end) : end_(std::move(end)) {}
    ~ServingLease() { end(); }
    ServingLease(ServingLease&& other) noexcept : end_(std::exchange(other.end_, {})) {}
    ServingLease& operator=(ServingLease&& other) noexcept {
        if (this != &other) {
            end();
            end_ = std::exchange(other.end_, {});
        }
        return *this;
    }
    ServingLease(const ServingLease&) = delete;
    ServingLease& operator=(const ServingLease&) = delete;

    // One lease that ends both.
    static ServingLease joined(ServingLease first, ServingLease second) {
        if (!first)
            return second;
        if (!second)
            return first;
        auto both = std::make_shared<std::pair<ServingLease, ServingLease>>(std::move(first), std::move(second));
        return ServingLease([both] {
            both->first.end();
            both->second.end();
        });
    }

    // Whether it still keeps something served.
    explicit operator bool() const { return static_cast<bool>(end_); }
    void end() {
        if (auto ending = std::exchange(end_, {}))
            ending();
    }

private:
    std::function<void()> end_;
};

} // namespace orbelle::app
