#pragma once

#include <functional>
#include <utility>

namespace orbelle::app {

// Keeps one item served to the TV from this machine (a file handed over, a
// playlist a page built): its serving ends once, when the lease is ended,
// replaced or dropped. The cast session holds the lease of what the TV was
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
