#pragma once

// A TV lost from the search while it played may well play on (a Wi-Fi blip,
// an announcement gone while the player runs): it stays the TV being cast
// to while it shows signs of that. Each grace period that brings a sign
// (it was sent more of what it was handed, or pushed a status with media
// loaded) is followed by another; a whole period without one gives it up.
// Main thread only.

#include "sdk/cpp/base/MainQueue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace orbelle::app {

class LostTvGrace {
public:
    struct Hooks {
        // What the TV was sent so far of what this machine handed it
        // (requests answered, bytes); only its growth is read.
        std::function<std::uint64_t()> sentToTv;
        // A whole period went by without a sign: the TV is given up. The
    // grace still holds while this runs, and ends after it.
        std::function<void()> ranOut;
    };

    LostTvGrace(tidelink::base::MainQueue& mainQueue, std::chrono::milliseconds period, Hooks hooks);
    ~LostTvGrace();
    LostTvGrace(const LostTvGrace&) = delete;
    LostTvGrace& operator=(const LostTvGrace&) = delete;

    // The TV was lost: the first period starts (again, when it held).
    void begin();
    // Taken up again, stopped, disconnected or given up: no period runs.
    void end();
    bool holds() const { return holds_; }
    // The TV pushed a status with media loaded: the period counts as one
    // with a sign.
    void signOfLife() { signed_ = true; }

private:
    void arm();
    void periodEnded();

    tidelink::base::MainQueue& mainQueue_;
    std::chrono::milliseconds period_;
    Hooks hooks_;
    tidelink::base::MainQueue::TimerId timer_ = tidelink::base::MainQueue::kNoTimer;
    std::uint64_t sentAtStart_ = 0;
    bool signed_ = false;
    // Also while ranOut runs.
    bool holds_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::app
