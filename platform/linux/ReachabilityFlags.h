#pragma once

#include "tideplay/core/ReachabilityListener.h"

#include <cstdint>
#include <string>

namespace tideplay {

// Bits of the reachability flag word.
enum ReachabilityFlag : uint32_t {
    kFlagTransientConnection = 0x1,
    kFlagReachable = 0x2,
    kFlagConnectionRequired = 0x4,
    kFlagConnectionOnTraffic = 0x8,
    kFlagInterventionRequired = 0x10,
    kFlagConnectionOnDemand = 0x20,
    kFlagIsLocalAddress = 0x10000,
    kFlagIsDirect = 0x20000,
    kFlagIsWWAN = 0x40000,
};

// The flag line without its label: "WR tcCiDld" with '-' for each clear bit.
std::string reachabilityFlagLetters(uint32_t flags);


// The classification of a flag word.
tideplay::NetworkStatus networkStatusForFlags(uint32_t flags);

// Writes the debug line "Flag Status: <letters> <label>".
void PrintReachabilityFlags(uint32_t flags, const char* label);

} // namespace tideplay
