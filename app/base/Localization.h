#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace orbelle::app {

// The user-visible text for an English text: its desktop wording when the
// text names a phone, a place that exists only on the phone, a tap or
// battery power, then the message catalogue (gettext, the English text as
// key), else the text.
std::string tr(std::string_view english);

// The desktop wordings: (the text the screens are written with, what a
// desktop user reads).
std::span<const std::pair<std::string_view, std::string_view>> desktopWordings();

} // namespace orbelle::app
