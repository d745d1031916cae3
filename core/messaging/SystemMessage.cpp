/*
 * Gives each SystemMessage code a fixed text for log lines.
 */
#include "core/messaging/SystemMessage.h"

namespace tidelink::base {

SystemMessage::~SystemMessage() = default;

const char* SystemMessage::name() const { return nameOf(getCode()); }

// Returns only string literals, so the pointer stays valid for good; 1008 gives "NetworkChange",
// and an unlisted code such as 2000 gives the unknown text.
const char* SystemMessage::nameOf(int32_t code) noexcept {
    switch (code) {
    case Exit:
        return "Exit";
    case ThreadFatal:
        return "ThreadFatal";
    case Suspend:
        return "Suspend";
    case Resume:
        return "Resume";
    case ServiceFatal:
        return "ServiceFatal";
    case ExplorerUp:
        return "ExplorerUp";
    case RegistrarUp:
        return "RegistrarUp";
    case NetworkChange:
        return "NetworkChange";
    case AuthTokenExpired:
        return "AuthTokenExpired";
    default:
        return "<Unknown SystemMessage>";
    }
}

} // namespace tidelink::base
