#pragma once

#include <memory>

namespace tidelink::base {

// Some objects must outlive every thread that may still reach them (a timer
// manager's detached dispatcher, listeners the stack calls until the process
// ends). They are kept here, never destroyed, and stay reachable, so a leak
// checker sees them as owned rather than lost.
void keepForProcessLifetime(std::shared_ptr<const void> object);

template <typename T>
T* keepForProcessLifetime(std::shared_ptr<T> object) {
    T* raw = object.get();
    keepForProcessLifetime(std::shared_ptr<const void>(std::move(object)));
    return raw;
}

} // namespace tidelink::base
