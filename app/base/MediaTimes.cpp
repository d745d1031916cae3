/*
 * Clamps what the TV reports; shownPosition bounds a position by shownDuration.
 */
#include "app/base/MediaTimes.h"

#include <algorithm>
#include <cmath>

namespace orbelle::app {

double shownDuration(double seconds) {
    if (std::isnan(seconds) || seconds < 0)
        return -1;
    return std::min(seconds, kLongestMediaSeconds);
}

double shownPosition(double seconds, double duration) {
    if (std::isnan(seconds))
        return 0;
    const double end = shownDuration(duration);
    // Live (duration 0) or unknown: shownPosition(500, 0) stays 500; shownPosition(-3, 100) gives
    // 0.
    return std::clamp(seconds, 0.0, end > 0 ? end : kLongestMediaSeconds);
}

} // namespace orbelle::app
