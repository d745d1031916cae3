/*
 * Maps a NetworkStatus value to its enumerator's name, and any value outside the three to an empty
 * string.
 */
#include "tideplay/core/ReachabilityListener.h"

namespace tideplay {

std::string networkStatusName(int32_t status) {
    switch (status) {
    case NotReachable:
        return "NotReachable";
    case WifiReachable:
        return "WifiReachable";
    case WanReachable:
        return "WanReachable";
    }
    return {};
}

} // namespace tideplay
