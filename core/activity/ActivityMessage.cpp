/*
 * Names activity message codes for logging. name looks up the message's own code, and nameOf maps
 * each enumerator to its spelling.
 */
#include "core/activity/ActivityMessage.h"

namespace tidelink::service::activity {

ActivityMessage::~ActivityMessage() = default;

const char* ActivityMessage::name() const { return nameOf(getCode()); }

const char* ActivityMessage::nameOf(int32_t code) noexcept {
    switch (code) {
    case Subscribe:
        return "Subscribe";
    case RenewSubscription:
        return "RenewSubscription";
    case CancelSubscription:
        return "CancelSubscription";
    case ExpiredSubscription:
        return "ExpiredSubscription";
    case ActivityAdded:
        return "ActivityAdded";
    case ActivityRemoved:
        return "ActivityRemoved";
    case PropertyChange:
        return "PropertyChange";
    case Exit:
        return "Exit";
    default:
        // Any code outside the enum, such as 0, gets this fixed text rather than failing.
        return "<Unknown ActivityMessage>";
    }
}

} // namespace tidelink::service::activity
