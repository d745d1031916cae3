#pragma once

#include <memory>
#include <utility>

namespace orbelle::app {

// Held while a cast the user asked for is worked out before its hand-over
// (a found video's requests, a file read or waited for, a song's tags, a
// preparation): while one lives, a hand-over is in flight and the program
// stays for it. The cast session counts them. Move-only; main thread only.
class HandOverUnderWay {
public:
    HandOverUnderWay() = default;
    // Counts in `count` for as long as it lives; the count may go first.
    explicit HandOverUnderWay(const std::shared_ptr<int>& count) : count_(count) { ++*count; }
    ~HandOverUnderWay() { release(); }
    HandOverUnderWay(HandOverUnderWay&& other) noexcept : count_(std::exchange(other.count_, {})) {}
    HandOverUnderWay& operator=(HandOverUnderWay&& other) noexcept {
        if (this != &other) {
            release();
            count_ = std::exchange(other.count_, {});
        }
        return *this;
    }
    HandOverUnderWay(const HandOverUnderWay&) = delete;
    HandOverUnderWay& operator=(const HandOverUnderWay&) = delete;

private:
    void release() {
        if (auto count = std::exchange(count_, {}).lock())
            --*count;
    }

    std::weak_ptr<int> count_;
};

} // namespace orbelle::app
