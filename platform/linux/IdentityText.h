#pragma once

// Text helpers of the platform layer and of the virtual device id.

#include <cstdint>
#include <string>
#include <vector>

namespace tideplay {

// Every piece, empty ones included: one element more than there are
// separators ("" gives {""}, "a." gives {"a", ""}).
std::vector<std::string> split(const std::string& text, char separator);

// `count` characters of A-Z and 0-9 from the kernel's random source, each
// drawn without bias (rejection sampling). Throws SyscallException when the
// source fails.
std::string randomString(uint32_t count);

// hash = hash * 101 + byte over the bytes read as signed 8-bit values,
// wrapping at 32 bits.
uint32_t hashText(const std::string& text);

// Eight lower-case hex digits, zero-filled.
std::string hashToHex(uint32_t value);

} // namespace tideplay
