#include "localmedia/ChangingFileWait.h"

#include <algorithm>

namespace orbelle::localmedia {

ChangingFileWait::ChangingFileWait(const LocalMediaLimits& limits)
    : interval_(std::max(limits.changingFileLook, std::chrono::milliseconds(1))),
      quietLooks_(static_cast<int>(std::max<std::int64_t>(
          1, (limits.changingFileQuiet.count() + interval_.count() - 1) / interval_.count()))),
      looks_(std::max(quietLooks_, static_cast<int>(limits.changingFileWait.count() / interval_.count()))) {}

ChangingFileWait::Next ChangingFileWait::goOn() const {
    return looked_ < looks_ ? Next::LookAgain : Next::StillBeingWritten;
}

ChangingFileWait::Next ChangingFileWait::changed(const std::optional<FileStamp>& now) {
    started_ = true;
    last_ = now;
    sameLooks_ = 0;
    return goOn();
}

ChangingFileWait::Next ChangingFileWait::look(const std::optional<FileStamp>& now) {
    ++looked_;
    if (now == last_) {
        ++sameLooks_;
    } else {
        last_ = now;
        sameLooks_ = 0;
    }
    if (sameLooks_ >= quietLooks_) {
        sameLooks_ = 0;
        return Next::ReadAgain;
    }
    return goOn();
}

void ChangingFileWait::watched() {
    if (started_ && looked_ < looks_)
        ++looked_;
}

double ChangingFileWait::spent() const { return std::min(1.0, static_cast<double>(looked_) / looks_); }

} // namespace orbelle::localmedia
