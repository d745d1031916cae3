#pragma once

#include "localmedia/FileStamp.h"
#include "localmedia/LocalMediaLimits.h"

#include <chrono>
#include <optional>

namespace orbelle::localmedia {

// The wait for a file from outside that changed while it was read, or
// after it was handed to the TV (a download finishing, a copy): it is
// looked at every `changingFileLook`, read again once it looked the same
// for `changingFileQuiet`, and given up on as still being written once
// `changingFileWait` passed since it was first seen changing. One cast has
// one wait: the bound runs on across its reads and hand-overs (the looks
// at the file the TV has count once it started), so a file that goes on
// changing is given up on once. Pure: the caller looks at the file and
// keeps the time.
class ChangingFileWait {
public:
    enum class Next { LookAgain, ReadAgain, StillBeingWritten };

    explicit ChangingFileWait(const LocalMediaLimits& limits);

    // It changed while it was read or after it was handed over; `now`: the
    // file as it is now (none: none is there). The bound starts with the
    // first change.
    Next changed(const std::optional<FileStamp>& now);
    // One look while it is waited for, an interval after the one before.
    Next look(const std::optional<FileStamp>& now);
    // One look at the file the TV has that found it unchanged, an interval
    // after the one before: the bound runs on once it started.
    void watched();
    // The share of the bound spent, from 0 to 1.
    double spent() const;
    std::chrono::milliseconds interval() const { return interval_; }

private:
    Next goOn() const;

    std::chrono::milliseconds interval_;
    int quietLooks_;
    int looks_;
    int looked_ = 0;
    int sameLooks_ = 0;
    bool started_ = false;
    std::optional<FileStamp> last_;
};

} // namespace orbelle::localmedia
