/*
 * Counts looks at a changing file. Each look or change updates the rest since the last change, the
 * longest pause seen and the bound's count, and these decide between looking again, reading again
 * and giving up.
 */
#include "localmedia/ChangingFileWait.h"

#include <algorithm>

namespace orbelle::localmedia {

// The interval is at least 1 ms. The quiet rounds up to whole looks and is at least one. The bound
// rounds down but never falls below the quiet. The defaults 250, 1000 and 12000 give 4 and 48
// looks.
ChangingFileWait::ChangingFileWait(const LocalMediaLimits& limits)
    : interval_(std::max(limits.changingFileLook, std::chrono::milliseconds(1))),
      quietLooks_(static_cast<int>(std::max<std::int64_t>(
          1, (limits.changingFileQuiet.count() + interval_.count() - 1) / interval_.count()))),
      boundLooks_(std::max(quietLooks_, static_cast<int>(limits.changingFileWait.count() / interval_.count()))) {}

// A quiet beyond the longest pause: looks come late by their own work, so
// a pause measured a look short must not be outlasted by the next one.
int ChangingFileWait::quietNeeded() const { return std::min(boundLooks_, longestPause_ + quietLooks_); }

void ChangingFileWait::sawChange(const std::optional<FileStamp>& now) {
    // The rest ending at this change counts as a pause only once an earlier change has been seen.
    if (started_)
        longestPause_ = std::max(longestPause_, restLooks_);
    started_ = true;
    restLooks_ = 0;
    last_ = now;
    if (!counting_) {
        counting_ = true;
        countLooks_ = 0;
    }
}

void ChangingFileWait::sawSame() {
    ++restLooks_;
    if (restLooks_ >= quietLooks_)
        counting_ = false;
}

ChangingFileWait::Next ChangingFileWait::changed(const std::optional<FileStamp>& now) {
    sawChange(now);
    return counting_ && countLooks_ >= boundLooks_ ? Next::StillBeingWritten : Next::LookAgain;
}

ChangingFileWait::Next ChangingFileWait::look(const std::optional<FileStamp>& now) {
    if (counting_)
        ++countLooks_;
    if (now == last_)
        sawSame();
    else
        sawChange(now);
    // Example with defaults: after a pause of 3 looks, min(48, 3+4) = 7 unchanged looks are needed
    // before reading again.
    if (restLooks_ >= quietNeeded())
        return Next::ReadAgain;
    return counting_ && countLooks_ >= boundLooks_ ? Next::StillBeingWritten : Next::LookAgain;
}

void ChangingFileWait::watched() {
    if (started_)
        sawSame();
}

double ChangingFileWait::spent() const {
    const double rest = static_cast<double>(restLooks_) / quietNeeded();
    const double count = counting_ ? static_cast<double>(countLooks_) / boundLooks_ : 0.0;
    return std::min(1.0, std::max(rest, count));
}

} // namespace orbelle::localmedia
