#pragma once

#include <string_view>

namespace orbelle::streaming {

// The text rules HTTP heads share: header names compare without ASCII case,
// values lose the spaces and tabs around them.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string_view trimmedOfSpaces(std::string_view text);

} // namespace orbelle::streaming
