#include "sdk/cpp/base/ThreadName.h"

#include <pthread.h>

namespace tidelink::base {

std::string systemThreadName(std::string_view name) {
    constexpr std::size_t kSystemLimit = 15;
    return std::string(name.substr(0, kSystemLimit));
}

void setCurrentThreadName(std::string_view name) {
    // The only failure is a name over the limit, which cannot happen here.
    (void)pthread_setname_np(pthread_self(), systemThreadName(name).c_str());
}

} // namespace tidelink::base
