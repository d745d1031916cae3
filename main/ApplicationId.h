#pragma once

namespace orbelle::app {

// The program's id on the session bus, known to the small forwarding command
// without the toolkit's headers (main.cpp checks it against the
// application's own).
inline constexpr char kApplicationId[] = "org.orbelle.Orbelle";

} // namespace orbelle::app
