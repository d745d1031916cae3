#pragma once

#include "localmedia/FileStamp.h"
#include "localmedia/LocalMediaLimits.h"

#include <chrono>
#include <optional>

namespace orbelle::localmedia {

// The wait for a file from outside that changed while it was read (a
// download finishing, a copy): it is looked at every `changingFileLook`,
// read again once it looked the same for `changingFileQuiet`, and given up
// on as still being written once `changingFileWait` was spent looking. The
// looks of one cast share that bound, however often the file is read
// again. Pure: the caller looks at the file and keeps the time.
class ChangingFileWait {
public:
    enum class Next { LookAgain, ReadAgain, StillBeingWritten };

    explicit ChangingFileWait(const LocalMediaLimits& limits);

    // It changed while it was read; `now`: the file as it is now (none:
    // the path names none).
    Next changed(const std::optional<FileStamp>& now);
    // One look, an interval after the one before.
    Next look(const std::optional<FileStamp>& now);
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
    std::optional<FileStamp> last_;
};

} // namespace orbelle::localmedia
