#pragma once

#include <functional>
#include <memory>

namespace orbelle::app {

// The cast the user asked for last is the one that goes, whichever door it
// came through (a found video, a file, an item of the grid): each door that
// begins a cast takes a turn, which ends the turn before it, so no earlier
// wait, preparation or request hands anything over after it. Main thread
// only.
class CastTurns {
public:
    class Turn {
    public:
        Turn() = default;
        Turn(Turn&&) noexcept = default;
        Turn& operator=(Turn&&) noexcept = default;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        // No later cast was asked for.
        bool current() const { return entry_ && !entry_->ended; }

    private:
        friend class CastTurns;
        struct Entry {
            bool ended = false;
            std::function<void()> onEnded;
        };
        std::shared_ptr<Entry> entry_;
    };

    // The cast asked for now. The turn before ends: its `ended` runs once,
    // now, unless its holder dropped it.
    Turn begin(std::function<void()> ended = {});

private:
    std::weak_ptr<Turn::Entry> latest_;
};

} // namespace orbelle::app
