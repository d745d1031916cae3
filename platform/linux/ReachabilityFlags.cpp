/*
 * Classifies the reachability flag word into a network status and renders it as letters for the
 * debug log.
 */
#include "platform/linux/ReachabilityFlags.h"

#include "sdk/cpp/base/Logger.h"

namespace {
constexpr char kLogTag[] = "reachability";
}

namespace tideplay {

std::string reachabilityFlagLetters(uint32_t flags) {
    struct Letter {
        uint32_t bit;
        char letter;
    };
    static constexpr Letter kWwan[] = {{kFlagIsWWAN, 'W'}, {kFlagReachable, 'R'}};
    static constexpr Letter kRest[] = {{kFlagTransientConnection, 't'}, {kFlagConnectionRequired, 'c'},
                                       {kFlagConnectionOnTraffic, 'C'}, {kFlagInterventionRequired, 'i'},
                                       {kFlagConnectionOnDemand, 'D'},  {kFlagIsLocalAddress, 'l'},
                                       {kFlagIsDirect, 'd'}};
    std::string text;
    for (const Letter& l : kWwan) {
        text += (flags & l.bit) ? l.letter : '-';
    }
    text += ' ';
    for (const Letter& l : kRest) {
        text += (flags & l.bit) ? l.letter : '-';
    }
    return text;
}


// Example: 0x2 gives WifiReachable, 0x40002 WanReachable, 0x6 (connection required) NotReachable,
// 0xE (plus on traffic) WifiReachable, and 0x1E (plus intervention) NotReachable; without 0x2 any
// word is NotReachable.
tideplay::NetworkStatus networkStatusForFlags(uint32_t flags) {
    if ((flags & kFlagReachable) == 0) {
        return NotReachable;
    }
    if (flags & kFlagIsWWAN) {
        return WanReachable;
    }
    if ((flags & kFlagConnectionRequired) == 0) {
        return WifiReachable;
    }
    const bool onTrafficOrDemand = (flags & (kFlagConnectionOnTraffic | kFlagConnectionOnDemand)) != 0;
    if (onTrafficOrDemand && (flags & kFlagInterventionRequired) == 0) {
        return WifiReachable;
    }
    return NotReachable;
}

void PrintReachabilityFlags(uint32_t flags, const char* label) {
    const std::string letters = tideplay::reachabilityFlagLetters(flags);
    // The letters are always ten characters: two, a space, then seven. Indices 0 to 9 are
    // therefore in range, and index 2, the space, is skipped.
    TPLOGD("Flag Status: %c%c %c%c%c%c%c%c%c %s\n", letters[0], letters[1], letters[3], letters[4], letters[5],
           letters[6], letters[7], letters[8], letters[9], label ? label : "");
}

} // namespace tideplay
