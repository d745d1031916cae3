#pragma once

#include "core_types.h"

#include <string>

namespace tidelink::service {

// A filter that selects by service id only.
class InitializedDescriptionFilter : public DescriptionFilter {
public:
    explicit InitializedDescriptionFilter(const std::string& serviceId);
};

} // namespace tidelink::service
