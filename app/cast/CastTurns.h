#pragma once

#include <functional>
#include <memory>

namespace orbelle::app {

// The cast the user asked for last is the one that goes, whichever door it
// came through (a found video, a file, an item of the grid): each door that
// begins a cast takes a turn, which ends the turn before it, so no earlier
// wait, preparation or request hands anything over after it. The user's
// Stop and Disconnect end the latest turn as well. Main thread only.
class CastTurns {
public:
    // What ended a turn.
    enum class Ending { LaterCast, Stopped };
    using Ended = std::function<void(Ending)>;

private:
    struct Entry {
        bool ended = false;
        Ended onEnded;
    };

public:
    // Whether one turn is still the latest: an answer asked for under a
    // turn carries its watch, so that it is judged by its own cast and
    // never by the one current when it comes. Copyable.
    class Watch {
    public:
        Watch() = default;
        bool current() const {
            const auto entry = entry_.lock();
            return entry && !entry->ended;
        }

    private:
        friend class CastTurns;
        std::weak_ptr<Entry> entry_;
    };

    class Turn {
    public:
        Turn() = default;
        Turn(Turn&&) noexcept = default;
        Turn& operator=(Turn&&) noexcept = default;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        // No later cast was asked for, and the user did not stop it.
        bool current() const { return entry_ && !entry_->ended; }
        Watch watch() const {
            Watch watch;
            watch.entry_ = entry_;
            return watch;
        }

    private:
        friend class CastTurns;
        std::shared_ptr<Entry> entry_;
    };

    // The cast asked for now. The turn before ends: its `ended` runs once,
    // now, unless its holder dropped it.
    Turn begin(Ended ended = {});
    // The user stopped or disconnected: the latest turn ends as a later
    // cast would end it, and no turn is the latest.
    void endLatest();

private:
    std::weak_ptr<Entry> latest_;
};

} // namespace orbelle::app
