#pragma once

#include <string>
#include <string_view>

namespace tidelink::base {

// Sets the calling thread's system name. Linux takes at most 15 bytes, so a
// longer name is cut to its first 15 bytes; registry names stay whole.
void setCurrentThreadName(std::string_view name);

// The name the system keeps for a requested thread name.
std::string systemThreadName(std::string_view name);

} // namespace tidelink::base
