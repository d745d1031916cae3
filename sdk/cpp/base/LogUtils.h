#pragma once

#include <map>
#include <string>

namespace tidelink::base {

// Logs the text at error level, then writes up to 10 frames of the current
// call stack straight to standard error, whatever the log level.
void printStackTrace(const char* text);

// Logs the entry count and then each entry in key order, at debug level.
void printStringMap(const std::map<std::string, std::string>& map);

} // namespace tidelink::base
