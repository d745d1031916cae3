#pragma once

#include <string>

namespace orbelle::ui {

// Seconds rounded to the nearest whole one (halves away from zero) as
// "m:ss" below an hour, else "h:mm:ss". Empty for a value that is not finite.
std::string clockTime(double seconds);

} // namespace orbelle::ui
