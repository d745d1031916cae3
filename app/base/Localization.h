#pragma once

#include <string>
#include <string_view>

namespace orbelle::app {

// The user-visible text for an English text: the built-in Linux wording
// when the text names a place that exists only on the phone, then the
// message catalogue (gettext, the English text as key), else the text.
std::string tr(std::string_view english);

} // namespace orbelle::app
