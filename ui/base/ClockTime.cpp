/*
 * Formats a duration for display, clamped and rounded as the header describes.
 */
#include "ui/base/ClockTime.h"

#include "app/base/MediaTimes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orbelle::ui {

std::string clockTime(double seconds) {
    if (!std::isfinite(seconds))
        return {};
    // llround takes 59.5 to 60, printed as "1:00"; 3725 prints as "1:02:05".
    const long long whole = std::llround(std::clamp(seconds, 0.0, app::kLongestMediaSeconds));
    char text[48];
    if (whole < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, (whole % 3600) / 60, whole % 60);
    return text;
}

} // namespace orbelle::ui
