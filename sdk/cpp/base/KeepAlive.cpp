#include "sdk/cpp/base/KeepAlive.h"

#include <mutex>
#include <vector>

namespace tidelink::base {

// The lock and the list are created on first call and never freed, so no exit-time destructor ever
// releases the kept objects.
void keepForProcessLifetime(std::shared_ptr<const void> object) {
    static auto* lock = new std::mutex;
    static auto* kept = new std::vector<std::shared_ptr<const void>>;
    std::lock_guard guard(*lock);
    kept->push_back(std::move(object));
}

} // namespace tidelink::base
