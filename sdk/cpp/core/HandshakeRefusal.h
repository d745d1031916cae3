#pragma once

#include "sdk/cpp/base/Exception.h"

#include <cstdint>
#include <string>

namespace tidelink::service {

// A refusal that the accepting side of a handshake answers with its own
// status code and its text as the reason (404 for a service not hosted
// here, 401 for a rejected token). The stack's transport error carries no
// code of its own, so the code travels in this subclass.
class HandshakeRefusal : public TTidelinkTransportError {
public:
    HandshakeRefusal(const std::string& text, int32_t status) : TTidelinkTransportError(text), status_(status) {}
    int32_t status() const noexcept { return status_; }

    // The status a transport error is answered with: its own, or 500 when
    // it carries none.
    static int32_t statusOf(const TTidelinkTransportError& error) noexcept;

private:
    int32_t status_;
};

} // namespace tidelink::service
