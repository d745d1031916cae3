#pragma once

// Positions and durations of the TV's media as the application shows and
// publishes them, in seconds. A TV may report anything (a duration of
// 2^63-1 ms, a position past the end): what is shown stays within a length
// a label and the desktop's 64-bit microseconds hold.

namespace orbelle::app {

// The longest media shown: 99:59:59.
inline constexpr double kLongestMediaSeconds = 359999;

// -1 (no value) for a duration below 0 or not a number, 0 (live) as it is,
// others at most the longest.
double shownDuration(double seconds);

// Within 0 and the shown duration, or the longest while there is none or
// the stream is live; 0 for a position that is not a number.
double shownPosition(double seconds, double duration);

} // namespace orbelle::app
