#pragma once

#include "app/cast/HandOverOptions.h"
#include "sdk/cpp/base/MainQueue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace orbelle::app {

// One hand-over of a media source to the selected TV, from the stop before
// it until the TV settles it (plays, pauses, fails or stops it), it fails,
// or something ends it first: a later hand-over, the user's Stop or
// Disconnect, its caller withdrawing it. It ends as one: its pause and its
// bound are its own timers and go with it. The cast session holds the one
// in flight. Main thread only.
class HandOver {
public:
    enum class Stage {
        // The TV was told to stop; its answer is awaited.
        Stopping,
        // The pause between the stop and the source.
        Pausing,
        // The source was sent; the TV's answer is awaited.
        Sending,
        // The TV took the source and has yet to settle it.
        Sent,
    };

    // The same item anew: where the TV was in it, and whether the user had
    // it paused. The TV goes on as it was, never from the start.
    struct Resume {
        std::int64_t positionMs = 0;
        bool paused = false;
    };

    HandOver(tidelink::base::MainQueue& queue, std::uint64_t number, HandOverOptions options,
             std::optional<Resume> resume);
    ~HandOver();
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    std::uint64_t number() const { return number_; }
    const HandOverOptions& options() const { return options_; }
    const std::optional<Resume>& resume() const { return resume_; }
    Stage stage() const { return stage_; }
    void reached(Stage stage) { stage_ = stage; }
    // The source is asked to play as soon as the TV has it, unless the TV
    // is to go on where it was (it is placed first, then played).
    bool autoPlay() const { return !resume_; }
    // Whoever handed it over still wants it sent.
    bool wanted() const { return !options_.stillWanted || options_.stillWanted(); }

    // The TV's state settles it: it plays, pauses or seeks it, or has
    // nothing (failed, ended, stopped); a source not asked to play
    // settles once it is ready.
    bool settledBy(int tvState) const;
    // The TV reports that it is still working on the source: preparing
    // it, or ready to play it when asked to play at once.
    bool inTheWorks(int tvState) const;

    // Runs `job` after `delay` unless the hand-over ends first; it replaces
    // the job set before.
    void after(std::chrono::milliseconds delay, std::function<void()> job);

    // The TV's latest report while the source was being sent: it may have
    // settled it before its answer came.
    std::optional<int> reportedWhileSending;
    // What this machine had sent the TV when the current bound began.
    std::uint64_t sentAtBound = 0;
    // How long the TV has said it is still working on the source.
    std::chrono::milliseconds inTheWorksFor{0};

private:
    tidelink::base::MainQueue& queue_;
    const std::uint64_t number_;
    const HandOverOptions options_;
    const std::optional<Resume> resume_;
    Stage stage_ = Stage::Stopping;
    tidelink::base::MainQueue::TimerId timer_ = tidelink::base::MainQueue::kNoTimer;
};

} // namespace orbelle::app
