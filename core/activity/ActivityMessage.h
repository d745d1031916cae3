#pragma once

#include "core/messaging/ExtensibleMessage.h"

#include <cstdint>

namespace tidelink::service::activity {

// Messages of the activity subscription manager's thread.
class ActivityMessage : public tidelink::base::ExtensibleMessage {
public:
    enum ActivityMessageCode : int32_t {
        Subscribe = 3001,
        RenewSubscription = 3002,
        CancelSubscription = 3003,
        ExpiredSubscription = 3004, // 0: subscription id; 1: the expiry's serial (uint64_t)
        ActivityAdded = 3008,       // 0: Device of the registering device; 1: TPActivity
        ActivityRemoved = 3009,     // 0: Device; 1: BasicActivityKey
        PropertyChange = 3010,
        Exit = 3011,
    };

    explicit ActivityMessage(int32_t code) : ExtensibleMessage(code) {}
    ~ActivityMessage() override;

    // The code's name, or "<Unknown ActivityMessage>".
    const char* name() const override;
    static const char* nameOf(int32_t code) noexcept;
};

} // namespace tidelink::service::activity
