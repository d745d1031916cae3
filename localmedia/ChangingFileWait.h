#pragma once

#include "localmedia/FileStamp.h"
#include "localmedia/LocalMediaLimits.h"

#include <chrono>
#include <optional>

namespace orbelle::localmedia {

// The wait for a file from outside that changed while it was read, or
// after it was handed to the TV (a download finishing, a copy, a recording
// flushed in bursts): it is looked at every `changingFileLook` and read
// again once it rested a `changingFileQuiet` longer than the longest pause
// it made between two changes of this wait (never longer than the bound),
// so a file written in bursts is read again after its last burst, not in
// each pause. The bound, `changingFileWait`, counts only while the file
// changes: a rest of `changingFileQuiet` ends the count and a later change
// starts a new one, so only a file that goes on changing for the whole
// bound is given up on as still being written. One cast has one wait: the
// pauses it learnt hold across its reads and hand-overs. Pure: the caller
// looks at the file and keeps the time by counting looks.
class ChangingFileWait {
public:
    enum class Next { LookAgain, ReadAgain, StillBeingWritten };

    explicit ChangingFileWait(const LocalMediaLimits& limits);

    // It changed while it was read or after it was handed over; `now`: the
    // file as it is now (none: none is there).
    Next changed(const std::optional<FileStamp>& now);
    // One look while it is waited for, an interval after the one before.
    Next look(const std::optional<FileStamp>& now);
    // One look at the file the TV has that found it unchanged, an interval
    // after the one before: its rest goes on.
    void watched();
    // How near the wait is to its end, from 0 to 1: the rest toward the
    // quiet it needs, or the count toward the bound, whichever is nearer.
    double spent() const;
    std::chrono::milliseconds interval() const { return interval_; }

private:
    void sawChange(const std::optional<FileStamp>& now);
    void sawSame();
    int quietNeeded() const;

    std::chrono::milliseconds interval_;
    int quietLooks_;
    int boundLooks_;
    bool started_ = false;
    // The bound's count runs from a change to the next rest of the quiet.
    bool counting_ = false;
    int countLooks_ = 0;
    // Looks since the last change that found the file as it was.
    int restLooks_ = 0;
    int longestPause_ = 0;
    std::optional<FileStamp> last_;
};

} // namespace orbelle::localmedia
