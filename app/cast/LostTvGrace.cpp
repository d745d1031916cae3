/*
 * Keeps a lost TV counted as playing for successive periods on the main queue. Each period ends by
 * checking whether the count reported by sentToTv changed or signed_ was set. If either holds,
 * another period starts; otherwise ranOut is called and the grace ends.
 */
#include "app/cast/LostTvGrace.h"

#include "app/base/AppLog.h"

#include <utility>

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "CastSession";
} // namespace

LostTvGrace::LostTvGrace(tidelink::base::MainQueue& mainQueue, std::chrono::milliseconds period, Hooks hooks)
    : mainQueue_(mainQueue), period_(period), hooks_(std::move(hooks)) {}

LostTvGrace::~LostTvGrace() { mainQueue_.cancel(timer_); }

void LostTvGrace::begin() {
    // Calling begin again cancels any period under way and starts afresh.
    end();
    holds_ = true;
    arm();
}

void LostTvGrace::end() {
    mainQueue_.cancel(timer_);
    timer_ = tidelink::base::MainQueue::kNoTimer;
    signed_ = false;
    holds_ = false;
}

void LostTvGrace::arm() {
    // Without a sentToTv hook the snapshot is 0, and a changed count can never be seen.
    sentAtStart_ = hooks_.sentToTv ? hooks_.sentToTv() : 0;
    signed_ = false;
    timer_ = mainQueue_.postAfter(period_, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock())
            periodEnded();
    });
}

void LostTvGrace::periodEnded() {
    timer_ = tidelink::base::MainQueue::kNoTimer;
    // For example, a snapshot of 10 at arm and 12 now counts as read.
    const bool read = hooks_.sentToTv && hooks_.sentToTv() != sentAtStart_;
    if (read || signed_) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period_);
        APPLOGI("lost TV still %s: taken as playing for %lld s more", read ? "reads what it was handed" : "plays",
                static_cast<long long>(seconds.count()));
        // Re-arming takes a new snapshot and clears signed_, so each further period needs fresh
        // evidence.
        arm();
        return;
    }
    // ranOut runs before end clears holds_.
    if (hooks_.ranOut)
        hooks_.ranOut();
    end();
}

} // namespace orbelle::app
