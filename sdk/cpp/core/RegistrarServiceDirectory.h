#pragma once

#include "sdk/cpp/core/LocalServiceDirectory.h"

namespace tidelink::service {

// Answers from the in-process registrar: one registrar connection per
// question. Installed when the stack starts.
class RegistrarServiceDirectory : public LocalServiceDirectory {
public:
    std::vector<Description> getServicesByDevice(const Device& device) override;
};

} // namespace tidelink::service
