#pragma once

#include <string>

namespace orbelle::ui {

// Seconds rounded to the nearest whole one (halves away from zero) as
// "m:ss" below an hour, else "h:mm:ss", within 0:00 and the longest media
// shown (99:59:59). Empty for a value that is not finite.
std::string clockTime(double seconds);

} // namespace orbelle::ui
