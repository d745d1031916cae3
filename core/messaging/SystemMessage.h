#pragma once

#include "core/messaging/ExtensibleMessage.h"

#include <cstdint>

namespace tidelink::base {

// Thread control and core life-cycle events.
class SystemMessage : public ExtensibleMessage {
public:
    enum SystemMessageCode : int32_t {
        Exit = 1001,
        ThreadFatal = 1002,
        Suspend = 1003,
        Resume = 1004,
        ServiceFatal = 1005, // position 0: the service's Description
        ExplorerUp = 1006,
        RegistrarUp = 1007,
        NetworkChange = 1008, // position 0: the new Reachability::NetworkStatus
        AuthTokenExpired = 1009,
    };

    explicit SystemMessage(int32_t code) : ExtensibleMessage(code) {}

    // The value goes to position 0. Generic because the parameter types
    // (service descriptions, reachability status) live in other layers.
    template <typename T>
    SystemMessage(int32_t code, const T& parameter) : ExtensibleMessage(code) {
        setPositional(0, parameter);
    }

    ~SystemMessage() override;

    // The code's name, or "<Unknown SystemMessage>".
    const char* name() const override;
    static const char* nameOf(int32_t code) noexcept;
};

} // namespace tidelink::base
