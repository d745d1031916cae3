#pragma once

#include <atomic>
#include <cstdint>

// The plain and TLS ports of the external servers through which other
// devices reach this one. They hold 16000 and 16016 until the core sets the
// ports it listens on; routes read them at every call.
inline std::atomic<int32_t> externalPlainPort{16000};
inline std::atomic<int32_t> externalSecurePort{16016};
